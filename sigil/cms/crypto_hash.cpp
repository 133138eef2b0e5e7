// Digests through OpenSSL: one running EVP digest per context.
#include <openssl/evp.h>

#include "sigil/asn1/aoid.h"
#include "sigil/cms/crypto.h"
#include "sigil/cms/crypto_md.h"
#include "sigil/log.h"
#include "sigil/memory.h"
#include "sigil/result.h"

// The EVP context stays allocated after a final, merely reset; the next init frees it and makes a
// new one.
struct SigilHashCtx {
  EVP_MD_CTX *mdctx;  // NULL until started
};

// The returned objects belong to OpenSSL and must not be freed.
const EVP_MD *InternalCryptoDigest(uint32_t digestAoid) {
  switch (digestAoid) {
    case AOID_SHA256:
      return EVP_sha256();
    case AOID_SHA384:
      return EVP_sha384();
    case AOID_SHA512:
      return EVP_sha512();
    default:
      return nullptr;
  }
}

// The old digest goes first, so starting again on a used context leaks nothing, but it is lost
// even when the new AOID turns out to be unknown.
uint32_t InternalCryptoStartDigest(EVP_MD_CTX **mdctx, uint32_t digestAoid) {
  InternalCryptoFreeDigest(mdctx);
  const EVP_MD *md = InternalCryptoDigest(digestAoid);
  if (md == nullptr) {
    return SIGIL_ERR_GENERIC;
  }
  *mdctx = EVP_MD_CTX_new();
  if (*mdctx == nullptr || EVP_MD_CTX_reset(*mdctx) != 1 || EVP_DigestInit_ex(*mdctx, md, nullptr) != 1) {
    InternalCryptoFreeDigest(mdctx);
    return SIGIL_ERR_GENERIC;
  }
  return SIGIL_OK;
}

// OpenSSL reports the length as unsigned int, hence the local. SHA-512 gives 64 bytes, exactly the
// limit. *outLen is written only on success.
uint32_t InternalCryptoFinishDigest(EVP_MD_CTX *mdctx, uint8_t *out, uint32_t *outLen) {
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(mdctx, out, &length) != 1 || length > SIGIL_DIGEST_MAX) {
    return SIGIL_ERR_GENERIC;
  }
  *outLen = length;
  return SIGIL_OK;
}

// Takes the address of the pointer so that it can clear it; a second call then does nothing.
void InternalCryptoFreeDigest(EVP_MD_CTX **mdctx) {
  if (*mdctx != nullptr) {
    (void)EVP_MD_CTX_reset(*mdctx);
    EVP_MD_CTX_free(*mdctx);
    *mdctx = nullptr;
  }
}

// The zeroed memory matters: the first init passes mdctx to InternalCryptoFreeDigest, which would
// free a stray pointer.
uint32_t InternalCryptoHashCtxNew(SigilHashCtx **out) {
  return InternalMallocZero(out, sizeof(SigilHashCtx));
}

uint32_t InternalCryptoHashInit(SigilHashCtx *ctx, uint32_t digestAoid) {
  if (ctx == nullptr) {
    return SIGIL_ERR_PARAM;
  }
  return InternalCryptoStartDigest(&ctx->mdctx, digestAoid);
}

uint32_t InternalCryptoHashUpdate(SigilHashCtx *ctx, const uint8_t *data, uint32_t length) {
  if (ctx == nullptr || ctx->mdctx == nullptr) {
    return SIGIL_ERR_PARAM;
  }
  if (data == nullptr || length == 0) {
    return SIGIL_OK;
  }
  return EVP_DigestUpdate(ctx->mdctx, data, length) == 1 ? SIGIL_OK : SIGIL_ERR_GENERIC;
}

// The reset follows a failed finish too, so no digest state is carried over.
uint32_t InternalCryptoHashFinal(SigilHashCtx *ctx, uint8_t *out, uint32_t *outLen) {
  if (ctx == nullptr || ctx->mdctx == nullptr || out == nullptr || outLen == nullptr) {
    return SIGIL_ERR_PARAM;
  }
  const uint32_t rc = InternalCryptoFinishDigest(ctx->mdctx, out, outLen);
  (void)EVP_MD_CTX_reset(ctx->mdctx);
  return rc;
}

void InternalCryptoHashCtxFree(SigilHashCtx *ctx) {
  if (ctx == nullptr) {
    return;
  }
  InternalCryptoFreeDigest(&ctx->mdctx);
  InternalFree(ctx);
}

// Each step runs only if the one before succeeded, and all paths meet at the single free, where
// ctx is still NULL if it could not be created. Empty data is accepted and gives the digest of the
// empty message.
uint32_t InternalHashContent(const uint8_t *data, uint32_t length, uint32_t digestAoid, uint8_t *out,
                             uint32_t *outLen) {
  const char *name = "InternalHashContent";
  if (out == nullptr || outLen == nullptr) {
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, name, SIGIL_ERR_PARAM);
    return SIGIL_ERR_PARAM;
  }
  SigilHashCtx *ctx = nullptr;
  uint32_t rc = InternalCryptoHashCtxNew(&ctx);
  if (rc == SIGIL_OK) {
    rc = InternalCryptoHashInit(ctx, digestAoid);
  }
  if (rc == SIGIL_OK) {
    rc = InternalCryptoHashUpdate(ctx, data, length);
  }
  if (rc == SIGIL_OK) {
    rc = InternalCryptoHashFinal(ctx, out, outLen);
  }
  if (rc != SIGIL_OK) {
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, name, rc);
  }
  InternalCryptoHashCtxFree(ctx);
  return rc;
}
