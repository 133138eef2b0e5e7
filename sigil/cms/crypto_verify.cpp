// Signature checks through OpenSSL: the key is rebuilt from the verify info
// for every check (nothing cached), the content is digested as it comes, and
// the final step checks the signature over that digest with an EVP_PKEY_CTX
// set up for the key kind's padding.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include "bounded/bounded.h"
#include "sigil/asn1/aoid.h"
#include "sigil/cms/crypto.h"
#include "sigil/cms/crypto_md.h"
#include "sigil/log.h"
#include "sigil/memory.h"
#include "sigil/result.h"

// Owns the digest and the key; the other fields are copies from the verify info, which is why the
// info need not outlive the init. A successful init sets both pointers, and one that fails after
// the argument check leaves both NULL.
struct SigilCryptoVerifyCtx {
  EVP_MD_CTX *mdctx;  // NULL until started
  EVP_PKEY *pkey;     // NULL until started
  uint32_t keyKind;
  uint32_t digestAoid;
  uint32_t mgfDigestAoid;
  uint32_t saltLength;
  uint32_t trailerField;
};

namespace {

// OpenSSL's group name of a named curve, or NULL.
const char *CurveName(uint32_t curveAoid) {
  switch (curveAoid) {
    case AOID_NIST_CURVE_P256:
      return "prime256v1";
    case AOID_NIST_CURVE_P384:
      return "secp384r1";
    case AOID_NIST_CURVE_P512:
      return "secp521r1";
    case AOID_BRAINPOOL_CURVE_P256:
      return "brainpoolP256r1";
    case AOID_BRAINPOOL_CURVE_P384:
      return "brainpoolP384r1";
    case AOID_BRAINPOOL_CURVE_P512:
      return "brainpoolP512r1";
    default:
      return nullptr;
  }
}

// A public key of type keyType from params; NULL when OpenSSL refuses it.
EVP_PKEY *KeyFromParams(const char *keyType, OSSL_PARAM *params) {
  EVP_PKEY *pkey = nullptr;
  EVP_PKEY_CTX *pctx = EVP_PKEY_CTX_new_from_name(nullptr, keyType, nullptr);
  // The chain stops at the first failing call, and EVP_PKEY_CTX_free accepts NULL, so one exit
  // serves every case. The key holds its own copy of the values, so callers may release params
  // afterwards.
  if (pctx == nullptr || EVP_PKEY_fromdata_init(pctx) != 1 ||
      EVP_PKEY_fromdata(pctx, &pkey, EVP_PKEY_PUBLIC_KEY, params) != 1) {
    pkey = nullptr;
  }
  EVP_PKEY_CTX_free(pctx);
  return pkey;
}

// Both values are read as big-endian, so the exponent bytes 01 00 01 become 65537. Empty values
// are refused first because BN_bin2bn would turn them into zero instead of failing.
EVP_PKEY *RsaKey(const SigilBigInt *n, const SigilBigInt *e) {
  if (n->length == 0 || e->length == 0) {
    return nullptr;
  }
  EVP_PKEY *pkey = nullptr;
  BIGNUM *bn = BN_bin2bn(n->bytes, static_cast<int>(n->length), nullptr);
  BIGNUM *be = BN_bin2bn(e->bytes, static_cast<int>(e->length), nullptr);
  OSSL_PARAM_BLD *bld = OSSL_PARAM_BLD_new();
  OSSL_PARAM *params = nullptr;
  // The builder only notes the pushed numbers and reads them in OSSL_PARAM_BLD_to_param, so bn and
  // be must live until then. The free calls below accept NULL, which lets a partial setup fall
  // through to them.
  if (bn != nullptr && be != nullptr && bld != nullptr && OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, bn) == 1 &&
      OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, be) == 1) {
    params = OSSL_PARAM_BLD_to_param(bld);
  }
  if (params != nullptr) {
    pkey = KeyFromParams("RSA", params);
  }
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  BN_free(be);
  BN_free(bn);
  return pkey;
}

// The certificate's curve and point; OpenSSL refuses a point off the curve.
EVP_PKEY *EcKey(uint32_t curveAoid, SigilBigInt *point) {
  const char *curve = CurveName(curveAoid);
  if (curve == nullptr || point->length == 0) {
    return nullptr;
  }
  // These entries point at the name and the point bytes without copying, so both must stay in
  // place until KeyFromParams returns. The size 0 makes OpenSSL measure the name itself. The
  // constructors take non-const pointers, hence the cast and the non-const point.
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char *>(curve), 0),
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point->bytes, point->length),
      OSSL_PARAM_construct_end(),
  };
  return KeyFromParams("EC", params);
}

// Needs a context already initialised for verifying, as OpenSSL rejects these settings before
// that. The digest is set for every key kind; ECDSA then needs nothing more, as it has no padding.
[[nodiscard]] uint32_t SetPadding(EVP_PKEY_CTX *pctx, const SigilCryptoVerifyCtx *ctx) {
  const EVP_MD *md = InternalCryptoDigest(ctx->digestAoid);
  if (EVP_PKEY_CTX_set_signature_md(pctx, md) != 1) {
    return SIGIL_ERR_GENERIC;
  }
  if (ctx->keyKind == AOID_RSA) {
    return EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) == 1 ? SIGIL_OK : SIGIL_ERR_GENERIC;
  }
  if (ctx->keyKind != AOID_RSASSAPSS) {
    return SIGIL_OK;
  }
  const EVP_MD *mgf = InternalCryptoDigest(ctx->mgfDigestAoid);
  // The mask digest is checked here because, unlike the content digest, it was not tried out
  // during init. The salt limit guards the cast to int: 0xFFFFFFFF would become -1, which OpenSSL
  // takes as a request for a salt as long as the digest. The PSS mode has to be set before the
  // salt length, which applies to that mode alone.
  if (mgf == nullptr || ctx->saltLength > 0x7FFFFFFFu ||
      EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) != 1 || EVP_PKEY_CTX_set_rsa_mgf1_md(pctx, mgf) != 1 ||
      EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, static_cast<int>(ctx->saltLength)) != 1) {
    return SIGIL_ERR_GENERIC;
  }
  return SIGIL_OK;
}

// OpenSSL's answer on the signature: 1 verifies, 0 does not, less is a
// check that could not run (no memory, say). Its RSA check says 0 for an
// allocation that failed too, at times without a word, so an RSA 0 counts
// only with the RSA code's own reason for refusing the value. Only a
// definite answer sets *valid; the error queue is left empty.
[[nodiscard]] uint32_t VerifyAnswer(EVP_PKEY_CTX *pctx, uint32_t keyKind, const uint8_t *digest, uint32_t digestLen,
                                    const uint8_t *signature, uint32_t length, uint32_t *valid) {
  ERR_clear_error();
  const int verified = EVP_PKEY_verify(pctx, signature, length, digest, digestLen);
  bool refusedByRsa = false;
  for (unsigned long e = ERR_get_error(); e != 0; e = ERR_get_error()) {
    refusedByRsa = refusedByRsa || (ERR_GET_LIB(e) == ERR_LIB_RSA && ERR_COMMON_ERROR(e) == 0);
  }
  if (verified == 1 || (verified == 0 && (keyKind == AOID_ECDSA || refusedByRsa))) {
    *valid = verified == 1 ? 1u : 0u;
    return SIGIL_OK;
  }
  return SIGIL_ERR_GENERIC;
}

// The signature checked over the finished digest; *valid 1 or 0.
[[nodiscard]] uint32_t CheckDigest(const SigilCryptoVerifyCtx *ctx, const uint8_t *digest, uint32_t digestLen,
                                   const uint8_t *signature, uint32_t length, uint32_t *valid) {
  EVP_PKEY_CTX *pctx = EVP_PKEY_CTX_new(ctx->pkey, nullptr);
  uint32_t rc = SIGIL_ERR_GENERIC;
  if (pctx != nullptr && EVP_PKEY_verify_init(pctx) == 1) {
    rc = SetPadding(pctx, ctx);
  }
  if (rc == SIGIL_OK) {
    rc = VerifyAnswer(pctx, ctx->keyKind, digest, digestLen, signature, length, valid);
  }
  EVP_PKEY_CTX_free(pctx);
  return rc;
}

// An RSA value left-padded with zero bytes to the key's size.
[[nodiscard]] uint32_t CheckPadded(const SigilCryptoVerifyCtx *ctx, const uint8_t *digest, uint32_t digestLen,
                                   const uint8_t *signature, uint32_t length, uint32_t keySize, uint32_t *valid) {
  uint8_t *padded = nullptr;
  uint32_t rc = InternalMallocChecked(&padded, keySize);
  if (rc != SIGIL_OK) {
    return rc;
  }
  if (memset_s(padded, keySize, keySize - length) != EOK ||
      memcpy_s(padded + (keySize - length), length, signature, length) != EOK) {
    rc = SIGIL_ERR_GENERIC;
  } else {
    rc = CheckDigest(ctx, digest, digestLen, padded, keySize, valid);
  }
  InternalFree(padded);
  return rc;
}

}  // namespace

uint32_t InternalCryptoVerifyCtxNew(SigilCryptoVerifyCtx **out) {
  return InternalMallocZero(out, sizeof(SigilCryptoVerifyCtx));
}

uint32_t InternalCryptoVerifyInit(SigilCryptoVerifyCtx *ctx, const SigilVerifyInfo *info) {
  // n and e must be present for every key kind, even for ECDSA, which does not use them.
  if (ctx == nullptr || info == nullptr || info->n == nullptr || info->e == nullptr) {
    return SIGIL_ERR_PARAM;
  }
  // Whatever an earlier init left is released first, and pkey is cleared at once so that the early
  // returns below leave no dangling pointer. An unknown key kind sets no key and ends in
  // SIGIL_ERR_GENERIC.
  InternalCryptoFreeDigest(&ctx->mdctx);
  EVP_PKEY_free(ctx->pkey);
  ctx->pkey = nullptr;
  if (info->keyKind == AOID_ECDSA) {
    if (info->ecPoint == nullptr) {
      return SIGIL_ERR_PARAM;
    }
    ctx->pkey = EcKey(info->curveAoid, info->ecPoint);
  } else if (info->keyKind == AOID_RSA || info->keyKind == AOID_RSASSAPSS) {
    ctx->pkey = RsaKey(info->n, info->e);
  }
  if (ctx->pkey == nullptr) {
    return SIGIL_ERR_GENERIC;
  }
  const uint32_t rc = InternalCryptoStartDigest(&ctx->mdctx, info->digestAoid);
  if (rc != SIGIL_OK) {
    EVP_PKEY_free(ctx->pkey);
    ctx->pkey = nullptr;
    return rc;
  }
  ctx->keyKind = info->keyKind;
  ctx->digestAoid = info->digestAoid;
  ctx->mgfDigestAoid = info->mgfDigestAoid;
  ctx->saltLength = info->saltLength;
  ctx->trailerField = info->trailerField;
  return SIGIL_OK;
}

uint32_t InternalCryptoVerifyUpdate(SigilCryptoVerifyCtx *ctx, const uint8_t *data, uint32_t length) {
  if (ctx == nullptr || ctx->mdctx == nullptr) {
    return SIGIL_ERR_PARAM;
  }
  return EVP_DigestUpdate(ctx->mdctx, data, length) == 1 ? SIGIL_OK : SIGIL_ERR_GENERIC;
}

uint32_t InternalCryptoVerifyFinal(SigilCryptoVerifyCtx *ctx, const uint8_t *signature, uint32_t length,
                                   uint32_t *result) {
  if (ctx == nullptr || ctx->pkey == nullptr || ctx->mdctx == nullptr || signature == nullptr || result == nullptr) {
    return SIGIL_ERR_PARAM;
  }
  uint8_t digest[SIGIL_DIGEST_MAX];
  uint32_t digestLen = 0;
  uint32_t rc = InternalCryptoFinishDigest(ctx->mdctx, digest, &digestLen);
  if (rc != SIGIL_OK) {
    return rc;
  }
  uint32_t valid = 0;
  if (ctx->keyKind == AOID_ECDSA) {
    rc = CheckDigest(ctx, digest, digestLen, signature, length, &valid);
  } else {
    // A key OpenSSL built without its size (an allocation it passed over)
    // cannot judge a signature's length.
    const int size = EVP_PKEY_get_size(ctx->pkey);
    if (size <= 0) {
      return SIGIL_ERR_GENERIC;
    }
    const uint32_t keySize = static_cast<uint32_t>(size);
    // Only trailer 0xBC (field value 1) exists for RSASSA-PSS.
    const bool trailerOk = ctx->keyKind != AOID_RSASSAPSS || ctx->trailerField == SIGIL_PSS_DEFAULT_TRAILER;
    if (!trailerOk || length == 0 || length > keySize) {
      valid = 0;
    } else if (length == keySize) {
      rc = CheckDigest(ctx, digest, digestLen, signature, length, &valid);
    } else {
      rc = CheckPadded(ctx, digest, digestLen, signature, length, keySize, &valid);
    }
  }
  if (rc == SIGIL_OK) {
    *result = valid;
  }
  return rc;
}

void InternalCryptoVerifyCtxFree(SigilCryptoVerifyCtx *ctx) {
  if (ctx == nullptr) {
    return;
  }
  InternalCryptoFreeDigest(&ctx->mdctx);
  // EVP_PKEY_free accepts NULL, so a context that was never started can be freed too.
  EVP_PKEY_free(ctx->pkey);
  InternalFree(ctx);
}
