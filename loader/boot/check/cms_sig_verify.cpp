// One detached-signature verification through the signature library.
#include "loader/boot/check/cms_verify.h"
#include "platform/platform.h"
#include "sigil/sigil.h"

// Internal codes, printed in the summary line only.
#define CMS_CTX_CREATE_FAILED 0xFFFF0009u
#define CMS_ADD_CRL_FAILED 0xFFFF000Au
#define CMS_ADD_CERT_FAILED 0xFFFF000Bu
#define CMS_BEGIN_FAILED 0xFFFF000Du
#define CMS_UPDATE_FAILED 0xFFFF000Eu
#define CMS_FINAL_FAILED 0xFFFF000Fu
#define CMS_NO_MATCH 0xFFFF0010u

namespace {

struct SlotList {
  uint32_t count;
  uint32_t slots[3];
};
const SlotList kCrlSlots = {3, {CMS_SLOT_FILE_CRL, CMS_SLOT_DEVICE_CRL, CMS_SLOT_CRL3}};
const SlotList kCertSlots = {2, {CMS_SLOT_ROOT, CMS_SLOT_CERT2}};

typedef uint32_t (*SigilAddFn)(SigilVerifyCtx *ctx, const uint8_t *data, uint32_t length);

// Each present slot of the list into the context; false after the first
// refusal (its line logged).
bool add_slots(SigilVerifyCtx *ctx, const CmsVerifyInput *in, const SlotList &list, SigilAddFn add,
               const char *fail_line, uint32_t *library_code) {
  for (uint32_t i = 0; i < list.count; i++) {
    const CmsVerifyItem &item = in->items[list.slots[i]];
    if (item.data == nullptr) continue;
    uint32_t c = add(ctx, item.data, item.length);
    if (c != 0) {
      *library_code = c;
      log_print(LOG_ERROR, fail_line, c);
      return false;
    }
  }
  return true;
}

uint32_t setup_failed(SigilVerifyCtx *ctx, uint32_t internal) {
  if (ctx != nullptr) (void)SigilVerifyDestroyCtx(ctx);
  log_print(LOG_ERROR, "[ERROR] Cms ctx init err, ret 0x%x\r\n", internal);
  return CMS_VERIFY_SETUP_FAILED;
}

uint32_t refused(SigilVerifyCtx *ctx, uint32_t internal) {
  (void)SigilVerifyDestroyCtx(ctx);
  log_print(LOG_ERROR, "[ERROR] Cms verify err, ret 0x%x\r\n", internal);
  return CMS_VERIFY_REFUSED;
}

}  // namespace

uint32_t cms_sig_verify(const CmsVerifyInput *in) {
  uint32_t library_code = 0;
  return cms_sig_verify_code(in, &library_code);
}

uint32_t cms_sig_verify_code(const CmsVerifyInput *in, uint32_t *library_code) {
  *library_code = 0;
  log_print(LOG_PROGRESS, "Cms init\r\n");
  log_print(LOG_PROGRESS, "Cms init callbacks\r\n");
  log_print(LOG_PROGRESS, "Cms create ctx\r\n");
  SigilCtxCreateParams params = {SIGIL_CREATE_PARAMS_SIZE, {0}};
  SigilVerifyCtx *ctx = nullptr;
  uint32_t c = SigilVerifyCreateCtx(&ctx, &params);
  if (c != 0) {
    *library_code = c;
    log_print(LOG_ERROR, "[ERROR] Create ctx err, ret 0x%x\r\n", c);
    return setup_failed(nullptr, CMS_CTX_CREATE_FAILED);
  }

  log_print(LOG_PROGRESS, "Cms add crl\r\n");
  if (!add_slots(ctx, in, kCrlSlots, SigilVerifyAddCrl, "[ERROR] Add crl err, 0x%x\r\n", library_code)) {
    return setup_failed(ctx, CMS_ADD_CRL_FAILED);
  }
  log_print(LOG_PROGRESS, "Cms add cert\r\n");
  if (!add_slots(ctx, in, kCertSlots, SigilVerifyAddCert, "[ERROR] Add cert err, 0x%x\r\n", library_code)) {
    return setup_failed(ctx, CMS_ADD_CERT_FAILED);
  }

  log_print(LOG_PROGRESS, "Cms sig verify\r\n");
  const CmsVerifyItem &sig = in->items[CMS_SLOT_SIGNATURE];
  c = SigilVerifyDetachSignatureBegin(ctx, sig.data, sig.length);
  if (c != 0) {
    *library_code = c;
    log_print(LOG_ERROR, "[ERROR] Cms verify begin err, ret 0x%x\r\n", c);
    return refused(ctx, CMS_BEGIN_FAILED);
  }
  const CmsVerifyItem &content = in->items[CMS_SLOT_CONTENT];
  c = SigilVerifyDetachSignatureUpdate(ctx, content.data, content.length);
  if (c != 0) {
    *library_code = c;
    log_print(LOG_ERROR, "[ERROR] Cms verify update err, ret 0x%x\r\n", c);
    return refused(ctx, CMS_UPDATE_FAILED);
  }
  uint32_t result = 0;
  c = SigilVerifyDetachSignatureFinal(ctx, &result);
  if (c != 0) {
    *library_code = c;
    log_print(LOG_ERROR, "[ERROR] Cms verify final err, ret 0x%x\r\n", c);
    return refused(ctx, CMS_FINAL_FAILED);
  }
  if (result != 1) {
    *library_code = SIGIL_ERR_SIG_VERIFY;
    log_print(LOG_ERROR, "[ERROR] Cms sig not match, ret 0x%x\r\n", result);
    return refused(ctx, CMS_NO_MATCH);
  }
  (void)SigilVerifyDestroyCtx(ctx);
  log_print(LOG_PROGRESS, "Cms sig ok\r\n");
  return 0;
}
