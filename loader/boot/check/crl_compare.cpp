// Which of two CRL runs is newer, by the library's CRL descriptions.
#include "loader/boot/check/cms_verify.h"
#include "loader/boot/check/root_cert.h"
#include "platform/platform.h"
#include "sigil/sigil.h"

namespace {

// A context trusting the root, with crl's CRLs decoded and described.
uint32_t describe(const CrlBlob *crl, SigilVerifyCtx **ctx, SigilCrlInfoList **list) {
  SigilCtxCreateParams params = {SIGIL_CREATE_PARAMS_SIZE, {0}};
  uint32_t c = SigilVerifyCreateCtx(ctx, &params);
  if (c != 0) return c;
  c = SigilVerifyAddCert(*ctx, g_root_cert_der, g_root_cert_der_len);
  if (c != 0) return c;
  return SigilDecodeCrl(*ctx, crl->data, crl->length, list);
}

}  // namespace

void crl_comp_ctx_destroy(SigilVerifyCtx *ctx1, SigilVerifyCtx *ctx2) {
  if (ctx1 != nullptr) (void)SigilVerifyDestroyCtx(ctx1);
  if (ctx2 != nullptr) (void)SigilVerifyDestroyCtx(ctx2);
}

bool crl_comp_failed(uint32_t c) {
  return c > 1 && !SigilResultIsVerdict(c);
}

uint32_t crl_comp_integrity(const CrlBlob *crl1, const CrlBlob *crl2) {
  log_print(LOG_PROGRESS, "Crl comp integrity\r\n");
  SigilVerifyCtx *ctx1 = nullptr;
  SigilVerifyCtx *ctx2 = nullptr;
  SigilCrlInfoList *list1 = nullptr;
  SigilCrlInfoList *list2 = nullptr;
  uint32_t state = 0;
  uint32_t c = describe(crl2, &ctx1, &list2);
  if (c == 0) c = describe(crl1, &ctx2, &list1);
  if (c == 0) c = SigilCrlCompare(ctx2, list1, list2, &state);
  crl_comp_ctx_destroy(ctx1, ctx2);
  SigilFreeCrlInfoList(list1);
  SigilFreeCrlInfoList(list2);
  if (c != 0) {
    log_print(LOG_ERROR, "[ERROR] Crl comp integrity failed, ret 0x%x\r\n", c);
    return c;
  }
  if (state == SIGIL_CRL_SECOND_NEWER) {
    log_print(LOG_PROGRESS, "CRL2 is newer.\r\n");
    return 1;
  }
  if (state == SIGIL_CRL_SAME) {
    log_print(LOG_PROGRESS, "Compstat is same.\r\n");
  } else {
    log_print(LOG_PROGRESS, "CRL1 is newer.\r\n");
  }
  return 0;
}
