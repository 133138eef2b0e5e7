// The signature of a certificate or CRL, checked with its issuer's key.
#include "sigil/asn1/aoid.h"
#include "sigil/cms/crypto.h"
#include "sigil/cms/verify_info.h"
#include "sigil/log.h"
#include "sigil/result.h"

namespace {

const char *const kInfoLogName = "SigilGetCertVerifyInfo";

// Prepares info step by step: key kind from the signature algorithm, general setup, digest, then
// the issuer's public key. info->digestAoid is written here only after the other steps have
// passed, so info is ready for RunVerify only when this returns 0.
[[nodiscard]] uint32_t FillTbsVerifyInfo(const SigilAsnOcts *signature, const SigilPubKeyInfo *issuerKey,
                                         const SigilAlgId *sigAlg, SigilVerifyInfo *info) {
  const uint32_t keyKind = InternalGetKeyKind(&sigAlg->algorithm);
  if (keyKind == AOID_UNKNOWN) {
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, kInfoLogName, SIGIL_ERR_UNSUPPORTED_ALG);
    return SIGIL_ERR_UNSUPPORTED_ALG;
  }
  uint32_t rc = SigilVerifyInfoInit(&issuerKey->algorithm, keyKind, sigAlg, info);
  if (rc != SIGIL_OK) {
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, kInfoLogName, rc);
    return rc;
  }
  // RSASSA-PSS names its digest in its parameters.
  const uint32_t digest = keyKind == AOID_RSASSAPSS ? InternalGetDigestAoid(&sigAlg->pss.hashAlgorithm.algorithm)
                                                    : InternalGetDigestAoid(&sigAlg->algorithm);
  if (digest == AOID_UNKNOWN) {
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, kInfoLogName, SIGIL_ERR_UNSUPPORTED_ALG);
    return SIGIL_ERR_UNSUPPORTED_ALG;
  }
  rc = InternalGetPubKeyFromCert(issuerKey, info);
  // An ECDSA signature is itself a DER structure of two integers, so for this kind it is also
  // decoded into info before the check starts.
  if (rc == SIGIL_OK && keyKind == AOID_ECDSA) {
    rc = InternalDecEcdsaSig(signature, info);
  }
  if (rc != SIGIL_OK) {
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, kInfoLogName, rc);
    return rc;
  }
  info->digestAoid = digest;
  return SIGIL_OK;
}

// Feeds the signed bytes in one update. Each step runs only if the one before it returned 0, so
// the code handed back is that of the first failure, and the context is freed either way once it
// exists.
[[nodiscard]] uint32_t RunVerify(const SigilVerifyInfo *info, const SigilAsnOcts *signedBytes,
                                 const SigilAsnOcts *signature, uint32_t *result) {
  SigilCryptoVerifyCtx *verify = nullptr;
  uint32_t rc = InternalCryptoVerifyCtxNew(&verify);
  if (rc != SIGIL_OK) {
    return rc;
  }
  rc = InternalCryptoVerifyInit(verify, info);
  if (rc == SIGIL_OK) {
    rc = InternalCryptoVerifyUpdate(verify, signedBytes->data, signedBytes->length);
  }
  if (rc == SIGIL_OK) {
    rc = InternalCryptoVerifyFinal(verify, signature->data, signature->length, result);
  }
  InternalCryptoVerifyCtxFree(verify);
  return rc;
}

}  // namespace

uint32_t InternalVerifyTbsSignature(const SigilAsnOcts *signedBytes, const SigilAsnOcts *signature,
                                    const SigilPubKeyInfo *issuerKey, const SigilAlgId *sigAlg, uint32_t *result) {
  SigilVerifyInfo *info = nullptr;
  uint32_t rc = SigilCreateVerifyInfo(&info);
  if (rc != SIGIL_OK) {
    return rc;
  }
  // The pointers are tested after info has been allocated, so a bad argument takes the same path
  // to SigilFreeVerifyInfo as the other failures.
  if (signedBytes == nullptr || signature == nullptr || issuerKey == nullptr || sigAlg == nullptr ||
      result == nullptr) {
    rc = SIGIL_ERR_PARAM;
  } else {
    rc = FillTbsVerifyInfo(signature, issuerKey, sigAlg, info);
  }
  // The outcome is collected in a local, so *result is written only when the check ran to its end.
  // A return of 0 with *result 0 means the signature was checked and did not match.
  uint32_t valid = 0;
  if (rc == SIGIL_OK) {
    rc = RunVerify(info, signedBytes, signature, &valid);
  }
  SigilFreeVerifyInfo(info);
  if (rc == SIGIL_OK) {
    *result = valid;
  }
  return rc;
}
