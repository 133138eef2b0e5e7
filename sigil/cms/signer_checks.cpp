// Digest listing, content type and the signature over signed attributes.
#include "sigil/cms/signer_checks.h"

#include "sigil/asn1/aoid.h"
#include "sigil/cms/crypto.h"
#include "sigil/cms/verify_info.h"
#include "sigil/log.h"
#include "sigil/result.h"

uint32_t InternalCheckDigestAlgListed(const SigilDigestAlgList *set, const SigilDigestAlgId *alg) {
  if (set == nullptr || alg == nullptr) {
    return SIGIL_ERR_PARAM;
  }
  // The index is also held below SIGIL_MAX_DIGEST_ALGS, so a larger count cannot carry it past
  // that limit. OID and parameters have to match within one entry; the OID of one entry and the
  // parameters of another do not add up to a match.
  for (uint32_t i = 0; i < set->count && i < SIGIL_MAX_DIGEST_ALGS; i++) {
    if (InternalCompareOcts(&set->alg[i].algorithm, &alg->algorithm) == 0 &&
        InternalCompareOcts(&set->alg[i].parameters, &alg->parameters) == 0) {
      return SIGIL_OK;
    }
  }
  return SIGIL_ERR_SIG_VERIFY;
}

uint32_t InternalCheckContrnType(const SigilSignerInfo *signer, const SigilPkcs7Signed *signedData) {
  if (signer == nullptr || signedData == nullptr) {
    return SIGIL_ERR_PARAM;
  }
  const SigilAsnOcts &attr = signer->signedAttrs.contentType;
  // The length test stands first because an absent attribute has length 0 and could otherwise
  // compare equal to an eContentType that is empty too.
  if (attr.length == 0 || InternalCompareOcts(&attr, &signedData->signedData.encapContentInfo.eContentType) != 0) {
    SIGIL_LOG_MSG(SIGIL_LOG_ERROR, "InternalCheckContrnType", SIGIL_ERR_SIG_VERIFY, "eContentType is not Uniform.");
    return SIGIL_ERR_SIG_VERIFY;
  }
  return SIGIL_OK;
}

namespace {

const char *const kDetachedName = "SigilPkcs7DetachedSignatureVerify";

// Init, the rebuilt SET identifier, the rest of the element, final.
[[nodiscard]] uint32_t VerifySignedAttrs(SigilCryptoVerifyCtx *verify, const SigilVerifyInfo *info,
                                         const SigilSignerInfo *signer, uint32_t *result) {
  uint32_t rc = InternalCryptoVerifyInit(verify, info);
  if (rc != SIGIL_OK) {
    SIGIL_LOG_MSG(SIGIL_LOG_ERROR, kDetachedName, rc, "Failed to init verify context .");
    return rc;
  }
  const SigilAsnOcts &raw = signer->signedAttrsRaw;
  // CMS carries the attributes under an implicit context tag but signs them as a SET OF, so the
  // leading byte is rebuilt from the decoded fields: class 0, constructed 1 and tag 17 give 0x20 |
  // 0x11 = 0x31.
  const uint8_t ident = static_cast<uint8_t>((raw.cls << 6) | (raw.constructed << 5) | raw.tag);
  rc = InternalCryptoVerifyUpdate(verify, &ident, 1);
  if (rc == SIGIL_OK) {
    // Skips the single identifier byte replaced above; the length octets and content follow
    // unchanged. The caller has refused length 0, which would make the subtraction wrap.
    rc = InternalCryptoVerifyUpdate(verify, raw.data + 1, raw.length - 1);
  }
  if (rc == SIGIL_OK) {
    rc = InternalCryptoVerifyFinal(verify, signer->signature.data, signer->signature.length, result);
  }
  if (rc != SIGIL_OK) {
    SIGIL_LOG_MSG(SIGIL_LOG_ERROR, kDetachedName, rc, "Failed to init verify context.");
  }
  return rc;
}

}  // namespace

// A signature that does not match is reported through *result, not the return value, so callers
// have to test both.
uint32_t SigilPkcs7DetachedSignatureVerify(const SigilSignerInfo *signer, const SigilCert *cert, uint32_t *result) {
  if (signer == nullptr || cert == nullptr || result == nullptr || signer->signedAttrsRaw.data == nullptr ||
      signer->signedAttrsRaw.length == 0) {
    return SIGIL_ERR_PARAM;
  }
  SigilVerifyInfo *info = nullptr;
  SigilCryptoVerifyCtx *verify = nullptr;
  uint32_t rc = SigilCreateVerifyInfo(&info);
  if (rc == SIGIL_OK) {
    rc = SigilGetCmsVerifyInfo(signer, cert, info);
  }
  if (rc == SIGIL_OK) {
    rc = InternalCryptoVerifyCtxNew(&verify);
  }
  *result = 0;
  if (rc != SIGIL_OK) {
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, kDetachedName, rc);
  } else {
    rc = VerifySignedAttrs(verify, info, signer, result);
  }
  // Success and failure both end here, so verify and info can still be null when setup stopped
  // early.
  InternalCryptoVerifyCtxFree(verify);
  SigilFreeVerifyInfo(info);
  return rc;
}
