// SigilVerifyAddCert and SigilVerifyAddCrl: streams of trusted certificates
// and of CRLs into the store.
#include "sigil/asn1/decoder.h"
#include "sigil/cms/verify_ctx.h"
#include "sigil/log.h"
#include "sigil/pki/cert.h"
#include "sigil/pki/crl.h"
#include "sigil/pki/store.h"
#include "sigil/pki/stream.h"
#include "sigil/result.h"
#include "sigil/sigil.h"

namespace {

// Context, argument and length checks shared by the add calls.
[[nodiscard]] uint32_t CheckAddArgs(const SigilVerifyCtx *ctx, const uint8_t *data, uint32_t length,
                                    const char *paramLogName) {
  // The context comes first, so a bad context is reported by its own code even when the data is
  // bad as well.
  const uint32_t rc = InternalCheckVerifyCtx(ctx);
  if (rc != SIGIL_OK) {
    return rc;
  }
  if (data == nullptr || length == 0) {
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, paramLogName, SIGIL_ERR_PARAM);
    return SIGIL_ERR_PARAM;
  }
  // A length equal to SIGIL_MAX_INPUT_LEN is still accepted.
  if (length > SIGIL_MAX_INPUT_LEN) {
    return InternalCheckBufLen();
  }
  return SIGIL_OK;
}

}  // namespace

uint32_t SigilVerifyAddCert(SigilVerifyCtx *ctx, const uint8_t *data, uint32_t length) {
  uint32_t rc = CheckAddArgs(ctx, data, length, "InternalCheckParamVerifyAddCert");
  if (rc != SIGIL_OK) {
    return rc;
  }
  // Zeroed so that the clear at the end also works when decoding fails before anything is added.
  SigilList certs = {};
  // No CRL list is passed, as this call has no use for CRLs.
  rc = SigilDecodeStreamCertCrl(&ctx->buffers, data, length, &certs, nullptr);
  if (rc == SIGIL_OK) {
    // The flag 1 admits roots; the CRL calls pass 0.
    rc = InternalAddCertToStore(ctx, &certs, 1);
  }
  if (rc != SIGIL_OK) {
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, "SigilVerifyAddCert", rc);
  }
  // The store holds its own references.
  InternalListClear(&certs, InternalCertReleaseItem);
  return rc;
}

uint32_t SigilVerifyAddCrl(SigilVerifyCtx *ctx, const uint8_t *data, uint32_t length) {
  uint32_t rc = CheckAddArgs(ctx, data, length, "InternalCheckParamVerifyAddCrl");
  if (rc != SIGIL_OK) {
    return rc;
  }
  SigilList certs = {};
  SigilList crls = {};
  rc = SigilDecodeStreamCertCrl(&ctx->buffers, data, length, &certs, &crls);
  if (rc != SIGIL_OK || crls.count == 0) {
    // A stream the decoder could not finish (no memory, say) is no answer
    // about the stream.
    if (rc == SIGIL_OK || SigilResultIsVerdict(rc)) {
      rc = SIGIL_ERR_CRL_DECODE;
    }
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, "SigilVerifyAddCrl", rc);
  } else {
    rc = InternalAddCrlToStore(ctx, &crls);
    if (rc != SIGIL_OK) {
      SIGIL_LOG_CODE(SIGIL_LOG_ERROR, "SigilVerifyAddCrl", rc);
    } else {
      // Certificates travelling with CRLs are a convenience, never a failure.
      const uint32_t certRc = InternalAddCertToStore(ctx, &certs, 0);
      if (certRc != SIGIL_OK) {
        SIGIL_LOG_MSG(SIGIL_LOG_NOTICE, "SigilVerifyAddCrl", certRc, "Failed to add certificate into store.");
      }
    }
  }
  InternalListClear(&certs, InternalCertReleaseItem);
  InternalListClear(&crls, InternalCrlReleaseItem);
  return rc;
}
