/*
 * Turns the bytes of a detached signature into a SigilPkcs7Signed record, choosing the PEM or the
 * DER path by how the input begins. PEM text is copied, its armour is located, its Base64 body
 * becomes DER owned by ctx->buffers, and that DER goes to SigilPkcs7DecodeSigned. DER goes there
 * directly, so that record points into the caller's input. *out is written on success only.
 */
#include "sigil/cms/signature_decode.h"

#include "bounded/bounded.h"
#include "sigil/asn1/base64.h"
#include "sigil/cms/signed_data.h"
#include "sigil/log.h"
#include "sigil/memory.h"
#include "sigil/pki/pem_blocks.h"
#include "sigil/pki/stream.h"
#include "sigil/result.h"

#define CMS_HEADER "-----BEGIN CMS-----"
#define CMS_END "-----END CMS-----"
#define PKCS7_HEADER "-----BEGIN PKCS7-----"
#define PKCS7_END "-----END PKCS7-----"

namespace {

// The Base64 body of the armoured copy: [*start, *end). A PKCS7 block without
// its END gives SIGIL_ERR_GENERIC, anything else unknown SIGIL_ERR_INPUT_FORMAT.
[[nodiscard]] uint32_t FindCmsBody(const char *copy, uint32_t length, const char **start, uint32_t *bodyLength) {
  const char *end = nullptr;
  // The header has to stand at offset 0, so leading blanks or text make the block unknown. The
  // sizeof minus 1 leaves out the terminator, which would otherwise have to match the character
  // after the label.
  if (InternalStrNCmp(copy, CMS_HEADER, sizeof(CMS_HEADER) - 1) == 0) {
    *start = copy + sizeof(CMS_HEADER) - 1;
    end = InternalStrStr(copy, CMS_END);
    if (end == nullptr) {
      SIGIL_LOG_CODE(SIGIL_LOG_ERROR, "SigilPemDecodeCms", SIGIL_ERR_INPUT_FORMAT);
      return SIGIL_ERR_INPUT_FORMAT;
    }
  } else if (InternalStrNCmp(copy, PKCS7_HEADER, sizeof(PKCS7_HEADER) - 1) == 0) {
    *start = copy + sizeof(PKCS7_HEADER) - 1;
    end = InternalStrStr(copy, PKCS7_END);
    if (end == nullptr) {
      SIGIL_LOG_CODE(SIGIL_LOG_ERROR, "SigilPemDecodeCms", SIGIL_ERR_GENERIC);
      return SIGIL_ERR_GENERIC;
    }
  } else {
    return SIGIL_ERR_INPUT_FORMAT;
  }
  // An END marker inside the header gives no body at all.
  const int64_t body = end - *start;
  // The END search starts at the beginning of the copy, so it can match dashes that belong to the
  // header. In "-----BEGIN CMS-----END CMS-----" the marker is found at offset 14 while the body
  // starts at 19, giving -5.
  if (body < 0 || body > static_cast<int64_t>(length)) {
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, "SigilPemDecodeCms", SIGIL_ERR_INPUT_FORMAT);
    return SIGIL_ERR_INPUT_FORMAT;
  }
  *bodyLength = static_cast<uint32_t>(body);
  return SIGIL_OK;
}

// Decodes the body into DER kept in ctx->buffers and the record into *out.
[[nodiscard]] uint32_t DecodeCmsBody(SigilVerifyCtx *ctx, const char *body, uint32_t bodyLength,
                                     SigilPkcs7Signed **out) {
  uint8_t *der = nullptr;
  int32_t derLength = 0;
  uint32_t rc = InternalBase64Decode(body, static_cast<int32_t>(bodyLength), &der, &derLength);
  if (rc != SIGIL_OK) {
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, "SigilPemDecodeCms", rc);
    return rc;
  }
  SigilPkcs7Signed *record = nullptr;
  uint32_t used = 0;
  rc = SigilPkcs7DecodeSigned(der, static_cast<uint32_t>(derLength), &record, &used);
  if (rc == SIGIL_OK) {
    // The record points into der, so the buffer has to live on in the context. Ownership passes
    // only when the push succeeds; otherwise the record goes first, then the buffer under it.
    rc = InternalListPush(&ctx->buffers, der);
    if (rc != SIGIL_OK) {
      SigilPkcs7FreeSigned(record);
    }
  }
  if (rc != SIGIL_OK) {
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, "SigilPemDecodeCms", rc);
    InternalFree(der);
    return rc;
  }
  *out = record;
  return SIGIL_OK;
}

// SigilPemDecodeCms; *copyFailed tells a failure to copy the input apart.
[[nodiscard]] uint32_t PemDecodeCms(SigilVerifyCtx *ctx, const uint8_t *input, uint32_t length, SigilPkcs7Signed **out,
                                    bool *copyFailed) {
  *copyFailed = true;
  if (ctx == nullptr || input == nullptr || out == nullptr) {
    return SIGIL_ERR_PARAM;
  }
  char *copy = nullptr;
  uint32_t rc = InternalCopyText(input, length, &copy);
  if (rc != SIGIL_OK) {
    return rc;
  }
  *copyFailed = false;
  const char *body = nullptr;
  uint32_t bodyLength = 0;
  // body points into copy, so copy is kept until the Base64 step is over. The record refers to the
  // decoded DER and does not need it.
  rc = FindCmsBody(copy, length, &body, &bodyLength);
  if (rc == SIGIL_OK) {
    rc = DecodeCmsBody(ctx, body, bodyLength, out);
  }
  InternalFree(copy);
  return rc;
}

}  // namespace

uint32_t SigilPemDecodeCms(SigilVerifyCtx *ctx, const uint8_t *input, uint32_t length, SigilPkcs7Signed **out) {
  bool copyFailed = false;
  return PemDecodeCms(ctx, input, length, out, &copyFailed);
}

uint32_t SigilDecodeSignature(SigilVerifyCtx *ctx, const uint8_t *input, uint32_t length, SigilPkcs7Signed **out) {
  if (ctx == nullptr || input == nullptr || out == nullptr) {
    return SIGIL_ERR_PARAM;
  }
  // Refusing short input first also keeps the prefix comparison below inside the buffer: 37 bytes
  // stop here, 38 go on.
  if (length <= SIGIL_MIN_STREAM_LEN) {
    return SIGIL_ERR_INPUT_FORMAT;
  }
  SigilPkcs7Signed *record = nullptr;
  uint32_t rc = SIGIL_OK;
  // Only the common prefix is tested, so an unsupported label fails as PEM and is not tried as
  // DER. The two cannot be confused, since a DER ContentInfo starts with 0x30 and a dash is 0x2D.
  if (InternalStrNCmp(reinterpret_cast<const char *>(input), SIGIL_PEM_BEGIN, sizeof(SIGIL_PEM_BEGIN) - 1) == 0) {
    bool copyFailed = false;
    rc = PemDecodeCms(ctx, input, length, &record, &copyFailed);
    // A failed copy keeps its own code, whatever SigilResultIsVerdict would say of it.
    if (rc != SIGIL_OK && copyFailed) {
      return rc;
    }
  } else {
    uint32_t used = 0;
    rc = SigilPkcs7DecodeSigned(input, length, &record, &used);
  }
  // A decoder that could not run says nothing about the signature. (A
  // PKCS7 block without its END, SIGIL_ERR_GENERIC, is an answer.)
  if (rc != SIGIL_OK && !SigilResultIsVerdict(rc) && rc != SIGIL_ERR_GENERIC) {
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, "SigilDecodeSignature", rc);
    return rc;
  }
  // The decoders hand out no record together with a failure.
  if (rc != SIGIL_OK || record == nullptr) {
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, "SigilDecodeSignature", SIGIL_ERR_CMS_DECODE);
    return SIGIL_ERR_CMS_DECODE;
  }
  *out = record;
  return SIGIL_OK;
}
