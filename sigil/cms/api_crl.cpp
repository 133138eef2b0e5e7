// SigilDecodeCrl, SigilCrlCompare and SigilFreeCrlInfoList: CRL sets
// described and compared for the loader.
#include "sigil/asn1/decoder.h"
#include "sigil/cms/verify_ctx.h"
#include "sigil/log.h"
#include "sigil/memory.h"
#include "sigil/pki/cert.h"
#include "sigil/pki/crl.h"
#include "sigil/pki/crl_compare.h"
#include "sigil/pki/crl_info.h"
#include "sigil/pki/store.h"
#include "sigil/pki/stream.h"
#include "sigil/result.h"
#include "sigil/sigil.h"

namespace {

// 0 when the first count items of list are present and valid.
[[nodiscard]] uint32_t CheckCrlInfoList(const SigilCrlInfoList *list) {
  if (list->count == 0) {
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, "InternalCheckParamCrlCompare", SIGIL_ERR_CRL_INFO_EMPTY);
    return SIGIL_ERR_CRL_INFO_EMPTY;
  }
  for (uint32_t i = 0; i < list->count; i++) {
    // The index is tested first, so a count above SIGIL_CRL_INFO_MAX is refused before items is
    // read at that index; the list comes from the caller and its count cannot be relied on.
    if (i >= SIGIL_CRL_INFO_MAX || list->items[i] == nullptr || list->items[i]->valid != 1) {
      return SIGIL_ERR_CRL_INFO_INVALID;
    }
  }
  return SIGIL_OK;
}

[[nodiscard]] uint32_t InternalCheckParamCrlCompare(const SigilVerifyCtx *ctx, const SigilCrlInfoList *list1,
                                                    const SigilCrlInfoList *list2, const uint32_t *state) {
  uint32_t rc = InternalCheckVerifyCtx(ctx);
  if (rc != SIGIL_OK) {
    return rc;
  }
  if (list1 == nullptr || list2 == nullptr || state == nullptr) {
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, "InternalCheckParamCrlCompare", SIGIL_ERR_PARAM);
    return SIGIL_ERR_PARAM;
  }
  // The second list is checked first and its code wins: if list2 is empty and list1 holds an
  // invalid item, the result is SIGIL_ERR_CRL_INFO_EMPTY.
  rc = CheckCrlInfoList(list2);
  if (rc == SIGIL_OK) {
    rc = CheckCrlInfoList(list1);
  }
  return rc;
}

// Dereferences ctx and its store unchecked, so InternalCheckVerifyCtx must have passed before the
// call.
void SigilResetCrl(SigilVerifyCtx *ctx) {
  InternalListClear(&ctx->store->crls, InternalCrlReleaseItem);
}

// Decodes the stream into certs and crls and stores them (roots refused).
[[nodiscard]] uint32_t SigilDecodeAndCheckCrl(SigilVerifyCtx *ctx, const uint8_t *data, uint32_t length,
                                              SigilList *certs, SigilList *crls) {
  uint32_t rc = SigilDecodeStreamCertCrl(&ctx->buffers, data, length, certs, crls);
  if (rc != SIGIL_OK) {
    SIGIL_LOG_MSG(SIGIL_LOG_ERROR, "SigilDecodeAndCheckCrl", rc, "Decode CRL failed or crlList is empty");
    // A stream that could not be read for want of memory is not a bad one.
    return SigilResultIsVerdict(rc) ? SIGIL_ERR_CRL_DECODE : rc;
  }
  if (crls->count == 0) {
    SIGIL_LOG_MSG(SIGIL_LOG_ERROR, "SigilDecodeAndCheckCrl", SIGIL_ERR_CRL_COUNT, "Decode CRL failed.");
    return SIGIL_ERR_CRL_COUNT;
  }
  // CRLs go in before certificates, and this function does not take them out again when the
  // certificate step fails.
  rc = InternalAddCrlToStore(ctx, crls);
  if (rc == SIGIL_OK) {
    // Fails on an empty list: a stream needs at least one certificate.
    rc = InternalAddCertToStore(ctx, certs, 0);
  }
  if (rc != SIGIL_OK) {
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, "SigilDecodeCrl", SIGIL_ERR_CRL_DECODE);
    // An empty certificate list counts as a bad stream whatever code the store gave; with
    // certificates present, a code that is no verdict, such as a lack of memory, reaches the
    // caller unchanged.
    return certs->count == 0 || SigilResultIsVerdict(rc) ? SIGIL_ERR_CRL_DECODE : rc;
  }
  return SIGIL_OK;
}

// Writes *out only on success; the caller then owns the list and releases it with
// SigilFreeCrlInfoList.
[[nodiscard]] uint32_t DescribeCrls(SigilVerifyCtx *ctx, const SigilList *crls, SigilCrlInfoList **out) {
  SigilCrlInfoList *list = nullptr;
  uint32_t rc = InternalMallocZero(&list, sizeof(SigilCrlInfoList));
  if (rc != SIGIL_OK) {
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, "SigilDecodeCrl", rc);
    return rc;
  }
  list->size = SIGIL_CRL_INFO_LIST_SIZE;
  // Stops at the first failure or at SIGIL_CRL_INFO_MAX entries; CRLs past that limit get no
  // description, though the whole list was handed to the store earlier.
  for (uint32_t i = 0; i < crls->count && i < SIGIL_CRL_INFO_MAX && rc == SIGIL_OK; i++) {
    rc = SigilGetCrlInfo(ctx, static_cast<const SigilCrl *>(crls->items[i]), list);
  }
  if (rc != SIGIL_OK) {
    // A list missing a CRL that could not be described would compare wrongly.
    SigilFreeCrlInfoList(list);
    return rc;
  }
  *out = list;
  return SIGIL_OK;
}

}  // namespace

uint32_t SigilDecodeCrl(SigilVerifyCtx *ctx, const uint8_t *data, uint32_t length, SigilCrlInfoList **out) {
  uint32_t rc = InternalCheckVerifyCtx(ctx);
  if (rc != SIGIL_OK) {
    return rc;
  }
  if (data == nullptr || length == 0 || out == nullptr) {
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, "InternalCheckParamDecodeCrl", SIGIL_ERR_PARAM);
    return SIGIL_ERR_PARAM;
  }
  *out = nullptr;
  if (length > SIGIL_MAX_INPUT_LEN) {
    return InternalCheckBufLen();
  }
  // Comes after the argument and length checks, so a refused call leaves the stored CRLs alone.
  // From here on the old set is gone, even if the new stream then fails to decode.
  SigilResetCrl(ctx);
  SigilList certs = {};
  SigilList crls = {};
  rc = SigilDecodeAndCheckCrl(ctx, data, length, &certs, &crls);
  if (rc == SIGIL_OK) {
    rc = DescribeCrls(ctx, &crls, out);
  }
  // The store keeps its own references.
  InternalListClear(&certs, InternalCertReleaseItem);
  InternalListClear(&crls, InternalCrlReleaseItem);
  return rc;
}

// The context is only validated; the comparison itself works from the two lists.
uint32_t SigilCrlCompare(SigilVerifyCtx *ctx, const SigilCrlInfoList *list1, const SigilCrlInfoList *list2,
                         uint32_t *state) {
  const uint32_t rc = InternalCheckParamCrlCompare(ctx, list1, list2, state);
  if (rc != SIGIL_OK) {
    return rc;
  }
  return InternalCrlInfoCompare(list1, list2, state);
}

void SigilFreeCrlInfoList(SigilCrlInfoList *list) {
  if (list == nullptr) {
    return;
  }
  // Uses the same limit as the loop that fills the list, so a partly filled list from a failed
  // DescribeCrls can be released here too. The entries go before the list because their pointers
  // are stored in it.
  for (uint32_t i = 0; i < list->count && i < SIGIL_CRL_INFO_MAX; i++) {
    InternalFreeCrlInfo(list->items[i]);
  }
  InternalFree(list);
}
