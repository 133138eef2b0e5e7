// Begin, update and final of a detached-signature check.
#include "sigil/asn1/decoder.h"
#include "sigil/cms/signature_decode.h"
#include "sigil/cms/signed_data.h"
#include "sigil/cms/verify_ctx.h"
#include "sigil/cms/verify_steps.h"
#include "sigil/log.h"
#include "sigil/result.h"
#include "sigil/sigil.h"

// The checks run from cheap to costly: context, arguments, length limit, decoding, then
// InternalVerifyCms. The decoded record is needed only for that last call and is freed whether it
// succeeds or not. Every failure is logged under this function's name as well.
uint32_t SigilVerifyDetachSignatureBegin(SigilVerifyCtx *ctx, const uint8_t *signature, uint32_t length) {
  const char *name = "SigilVerifyDetachSignatureBegin";
  uint32_t rc = InternalCheckVerifyCtx(ctx);
  if (rc != SIGIL_OK) {
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, name, rc);
    return rc;
  }
  if (signature == nullptr || length == 0) {
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, "InternalCheckParamVerifyDetachSignatureBegin", SIGIL_ERR_PARAM);
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, name, SIGIL_ERR_PARAM);
    return SIGIL_ERR_PARAM;
  }
  if (length > SIGIL_MAX_INPUT_LEN) {
    rc = InternalCheckBufLen();
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, name, rc);
    return rc;
  }
  SigilPkcs7Signed *signedData = nullptr;
  rc = SigilDecodeSignature(ctx, signature, length, &signedData);
  if (rc != SIGIL_OK) {
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, name, rc);
    return rc;
  }
  rc = InternalVerifyCms(ctx, signedData);
  // The store keeps its own references to what it took from the signature.
  SigilPkcs7FreeSigned(signedData);
  if (rc != SIGIL_OK) {
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, name, rc);
  }
  return rc;
}

// Feeds one chunk of content to each handle in list order. Content may come in several calls,
// since the digests run on between them, but an empty chunk is refused.
uint32_t SigilVerifyDetachSignatureUpdate(SigilVerifyCtx *ctx, const uint8_t *content, uint32_t length) {
  const uint32_t rc = InternalCheckVerifyCtx(ctx);
  if (rc != SIGIL_OK) {
    return rc;
  }
  if (content == nullptr || length == 0) {
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, "InternalCheckParmVerifyDetachSignatureUpdate", SIGIL_ERR_PARAM);
    return SIGIL_ERR_PARAM;
  }
  if (ctx->handles.count == 0) {
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, "SigilVerifyDetachSignatureUpdate", SIGIL_ERR_NO_HANDLE);
    return SIGIL_ERR_NO_HANDLE;
  }
  for (uint32_t i = 0; i < ctx->handles.count; i++) {
    const uint32_t step =
        InternalVerifyHandleUpdate(static_cast<SigilVerifyHandle *>(ctx->handles.items[i]), content, length);
    // The first failure ends the loop, also the one that is not logged. Handles before it have
    // already taken this chunk, so repeating the call with the same chunk would digest it twice
    // for them.
    if (step != SIGIL_OK) {
      // A handle with nothing to feed is not a failing digest.
      if (step != SIGIL_ERR_NO_HANDLE) {
        SIGIL_LOG_CODE(SIGIL_LOG_ERROR, "SigilVerifyDetachSignatureUpdate", step);
      }
      return step;
    }
  }
  return SIGIL_OK;
}

// Handles are released on each path past the context check, even when result is NULL, so the
// outcome can be asked for once.
uint32_t SigilVerifyDetachSignatureFinal(SigilVerifyCtx *ctx, uint32_t *result) {
  uint32_t rc = InternalCheckVerifyCtx(ctx);
  if (rc != SIGIL_OK) {
    return rc;
  }
  if (result == nullptr) {
    InternalListClear(&ctx->handles, InternalFreeVerifyHandle);
    return SIGIL_ERR_PARAM;
  }
  // With no handles the loop would find no mismatch, so the outcome has to start at 0 then. With
  // matches 1, 0, 1 the loop stops after the second handle and the outcome is 0.
  uint32_t outcome = ctx->handles.count > 0 ? 1u : 0u;
  for (uint32_t i = 0; i < ctx->handles.count && rc == SIGIL_OK && outcome == 1; i++) {
    uint32_t match = 0;
    rc = InternalVerifyHandleFinal(static_cast<SigilVerifyHandle *>(ctx->handles.items[i]), &match);
    if (rc == SIGIL_OK && match != 1) {
      outcome = 0;
    }
  }
  InternalListClear(&ctx->handles, InternalFreeVerifyHandle);
  // A mismatch is not an error: it returns SIGIL_OK with *result 0, so callers must look at both
  // values.
  if (rc != SIGIL_OK) {
    SIGIL_LOG_MSG(SIGIL_LOG_ERROR, "SigilVerifyDetachSignatureFinal", rc, "Verify Signature Content failed.");
    *result = 0;
    return rc;
  }
  *result = outcome;
  return SIGIL_OK;
}
