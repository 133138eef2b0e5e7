/*
 * Checks the timestamp token that a signer carries and takes the verification time from it. The
 * token is decoded, the TSTInfo is unwrapped from its eContent and tied to the signer's signature
 * value, and its genTime goes into ctx->verifyTime. Then the token's certificates and CRLs join
 * the store, and the token's own signer is looked up and verified. The order matters: the
 * certificate check needs both the time and the store entries. Since the time is written before
 * the token's signer is verified, it may be relied on only after InternalVerifyTimeStamp returns
 * SIGIL_OK.
 */
#include "sigil/cms/timestamp.h"

#include "sigil/asn1/aoid.h"
#include "sigil/asn1/asn_time.h"
#include "sigil/asn1/decoder.h"
#include "sigil/asn1/templates.h"
#include "sigil/cms/crypto.h"
#include "sigil/cms/signed_data.h"
#include "sigil/cms/signer_checks.h"
#include "sigil/cms/verify_info.h"
#include "sigil/cms/verify_steps.h"
#include "sigil/log.h"
#include "sigil/memory.h"
#include "sigil/pki/find.h"
#include "sigil/pki/path.h"
#include "sigil/pki/store.h"
#include "sigil/result.h"

namespace {

// 0 when digest's bytes, made with digestAoid over data, equal expected.
[[nodiscard]] uint32_t CompareDigestOf(const uint8_t *data, uint32_t length, uint32_t digestAoid,
                                       const uint8_t *expected, uint32_t expectedLen, uint32_t mismatch,
                                       const char *name) {
  uint8_t digest[SIGIL_DIGEST_MAX];
  uint32_t digestLen = 0;
  // A hashing failure is logged here and keeps its own code. A mismatch is returned unlogged, as
  // the code the caller passed in, so that each caller can recognise it and log it in its own way.
  const uint32_t rc = InternalHashContent(data, length, digestAoid, digest, &digestLen);
  if (rc != SIGIL_OK) {
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, name, rc);
    return rc;
  }
  // The lengths are compared before the bytes, so a 20-byte expected value against a 32-byte
  // digest is a mismatch and is not read past its end.
  if (expected == nullptr || digestLen != expectedLen || InternalMemCmp(digest, expected, digestLen) != 0) {
    return mismatch;
  }
  return SIGIL_OK;
}

[[nodiscard]] uint32_t CheckTstInfo(SigilVerifyCtx *ctx, const SigilSignerInfo *signer, const SigilPkcs7Signed *token,
                                    const SigilTstInfo *tst) {
  const char *name = "InternalVerifyTstInfo";
  if (InternalGetAoid(&token->signedData.encapContentInfo.eContentType) != AOID_PKCS7_TSTINFO) {
    SIGIL_LOG_MSG(SIGIL_LOG_ERROR, name, SIGIL_ERR_TS_CONTENT_TYPE, "the timestamp eContentType not TSTInfo.");
    return SIGIL_ERR_TS_CONTENT_TYPE;
  }
  // The hash is the one the token names for its imprint, which may differ from the signer's own
  // digest algorithm.
  const uint32_t digestAoid = InternalGetDigestAoid(&tst->messageImprint.hashAlgorithm.algorithm);
  if (digestAoid == AOID_UNKNOWN) {
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, name, SIGIL_ERR_TS_HASH_ALG);
    return SIGIL_ERR_TS_HASH_ALG;
  }
  const SigilAsnOcts &imprint = tst->messageImprint.hashedMessage;
  // The imprint covers the signer's signature value, not the signed content. This binds the token
  // to one signature: moved to another signer, it hashes different bytes and ends in
  // SIGIL_ERR_TS_IMPRINT.
  uint32_t rc = CompareDigestOf(signer->signature.data, signer->signature.length, digestAoid, imprint.data,
                                imprint.length, SIGIL_ERR_TS_IMPRINT, name);
  if (rc == SIGIL_ERR_TS_IMPRINT) {
    SIGIL_LOG_MSG(SIGIL_LOG_ERROR, name, rc, "the timestamp not match with target cms.");
  }
  if (rc != SIGIL_OK) {
    return rc;
  }
  SigilCalendarTime genTime = {};
  // The conversion goes into a local first, so a genTime that cannot be converted leaves
  // ctx->verifyTime as it was.
  rc = SigilConvertFromTime(&tst->genTime, &genTime);
  if (rc != SIGIL_OK) {
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, name, rc);
    return rc;
  }
  // Counted in seconds since 1970, so midnight UTC on 2 January 1970 gives 86400. With several
  // signers each token replaces the time of the one before, so a signer's certificate has to be
  // verified before the next token is read.
  ctx->verifyTime = InternalCalendarToSeconds(&genTime);
  return SIGIL_OK;
}

}  // namespace

uint32_t InternalVerifyTstInfo(SigilVerifyCtx *ctx, const SigilSignerInfo *signer, const SigilPkcs7Signed *token,
                               const SigilAsnOcts *tstInfo) {
  const char *name = "InternalVerifyTstInfo";
  if (ctx == nullptr || signer == nullptr || token == nullptr || tstInfo == nullptr) {
    return SIGIL_ERR_PARAM;
  }
  SigilTstInfo *tst = nullptr;
  uint32_t used = 0;
  uint32_t rc = InternalDecodeByTemplate(tstInfo->data, tstInfo->length, &SigilTplTstInfo, &tst, &used);
  if (rc != SIGIL_OK) {
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, name, rc);
    return rc;
  }
  // tst is only lent to the check and is freed on success and failure alike; what remains is the
  // number in ctx->verifyTime.
  rc = CheckTstInfo(ctx, signer, token, tst);
  InternalFree(tst);
  return rc;
}

uint32_t InternalVerifyAttributeSign(SigilVerifyCtx *ctx, const SigilSignerInfo *tokenSigner, const SigilCert *cert,
                                     const SigilAsnOcts *tstInfo) {
  const char *name = "InternalVerifyAttributeSign";
  if (ctx == nullptr || tokenSigner == nullptr || tstInfo == nullptr) {
    return SIGIL_ERR_PARAM;
  }
  uint32_t valid = 0;
  // The proof has two links: the signature covers the signed attributes, and the message digest
  // among them covers the TSTInfo. Neither check is enough without the other.
  uint32_t rc = SigilPkcs7DetachedSignatureVerify(tokenSigner, cert, &valid);
  if (rc != SIGIL_OK || valid != 1) {
    // A check that ran but left valid at 0 has no error code of its own, so SIGIL_ERR_SIG_VERIFY
    // is logged for it.
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, name, rc != SIGIL_OK ? rc : SIGIL_ERR_SIG_VERIFY);
    // A check that could not run says nothing against the signature.
    return rc != SIGIL_OK && !SigilResultIsVerdict(rc) ? rc : SIGIL_ERR_SIG_VERIFY;
  }
  SigilVerifyHandle *expected = nullptr;
  // The handle only carries the digest algorithm and the expected digest here. It is not added to
  // ctx->handles, so it is freed below.
  rc = InternalGetDigestFromSignerInfo(tokenSigner, &expected);
  if (rc != SIGIL_OK) {
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, name, rc);
    return rc;
  }
  rc = CompareDigestOf(tstInfo->data, tstInfo->length, expected->digestAoid, expected->digest, expected->digestLen,
                       SIGIL_ERR_TS_DIGEST, name);
  if (rc == SIGIL_ERR_TS_DIGEST) {
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, name, rc);
  }
  InternalFreeVerifyHandle(expected);
  return rc;
}

uint32_t InternalVerifySignerInfo(SigilVerifyCtx *ctx, const SigilPkcs7Signed *token, const SigilAsnOcts *tstInfo,
                                  const SigilSignerInfo *tokenSigner) {
  const char *name = "InternalVerifySignerInfo";
  if (ctx == nullptr || token == nullptr || tstInfo == nullptr || tokenSigner == nullptr) {
    return SIGIL_ERR_PARAM;
  }
  // The search goes through the context, which is why the token's certificates have to be in the
  // store by now. The later steps run only while rc is SIGIL_OK, so a missing certificate is not
  // dereferenced.
  SigilCert *cert = InternalFindCertByIssuerSerial(ctx, &tokenSigner->sid.issuer, &tokenSigner->sid.serialNumber);
  uint32_t rc = cert == nullptr ? SIGIL_ERR_TS_SIGNER_CERT : SIGIL_OK;
  if (rc == SIGIL_OK) {
    rc = InternalVerifyIssuerCert(ctx, cert, SIGIL_EKU_TIME_STAMPING);
  }
  if (rc == SIGIL_OK) {
    rc = InternalCheckPssParams(&cert->tbs.subjectPublicKeyInfo.algorithm, &tokenSigner->signatureAlgorithm);
  }
  if (rc != SIGIL_OK) {
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, name, rc);
    return rc;
  }
  // Logged by the caller.
  if (tokenSigner->signedAttrsRaw.data == nullptr || tokenSigner->signedAttrs.messageDigest.data == nullptr) {
    // A content signer may sign the content directly, but a token signer must have signed
    // attributes with a message digest.
    return SIGIL_ERR_SIGNED_DATA;
  }
  rc = InternalVerifyAttributeSign(ctx, tokenSigner, cert, tstInfo);
  // The content-type attribute is one of the signed attributes, so it counts only once the
  // signature over them has been verified.
  if (rc == SIGIL_OK) {
    rc = InternalCheckContrnType(tokenSigner, token);
  }
  if (rc != SIGIL_OK) {
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, name, rc);
  }
  return rc;
}

namespace {

// Steps 2 to 5 on the decoded token.
[[nodiscard]] uint32_t CheckToken(SigilVerifyCtx *ctx, const SigilSignerInfo *signer, const SigilPkcs7Signed *token) {
  const SigilAsnOcts &eContent = token->signedData.encapContentInfo.eContent;
  SigilAsnOcts *tstInfo = nullptr;
  uint32_t used = 0;
  // tstInfo is a separately allocated description of the DER inside eContent, and it is freed at
  // the end of this function.
  uint32_t rc = InternalDecodeByTemplate(eContent.data, eContent.length, &SigilTplAny, &tstInfo, &used);
  if (rc != SIGIL_OK) {
    return rc;
  }
  rc = InternalVerifyTstInfo(ctx, signer, token, tstInfo);
  if (rc == SIGIL_OK) {
    rc = InternalAddCmsCertsAndCrls(ctx, token);
  }
  const SigilSignedData &sd = token->signedData;
  // Two or more signers are refused as well as none. This has to come before the uses of info[0]
  // below.
  if (rc == SIGIL_OK && sd.signerInfos.count != 1) {
    // A token without a signer names no time-stamping authority.
    rc = SIGIL_ERR_TS_SIGNER_CERT;
  }
  if (rc == SIGIL_OK) {
    rc = InternalCheckDigestAlgListed(&sd.digestAlgorithms, &sd.signerInfos.info[0].digestAlgorithm);
  }
  if (rc == SIGIL_OK) {
    rc = InternalVerifySignerInfo(ctx, token, tstInfo, &sd.signerInfos.info[0]);
  }
  InternalFree(tstInfo);
  return rc;
}

}  // namespace

uint32_t InternalVerifyTimeStamp(SigilVerifyCtx *ctx, const SigilSignerInfo *signer) {
  const char *name = "InternalVerifyTimeStamp";
  if (ctx == nullptr || signer == nullptr) {
    return SIGIL_ERR_PARAM;
  }
  SigilPkcs7Signed *token = nullptr;
  uint32_t used = 0;
  // A signer without a token ends here with SIGIL_ERR_PARAM, as the decoder refuses NULL or empty
  // input. The token's bytes are not copied, so they have to outlive whatever the store keeps from
  // them.
  uint32_t rc = SigilPkcs7DecodeSigned(signer->timeStampToken.data, signer->timeStampToken.length, &token, &used);
  if (rc == SIGIL_OK) {
    rc = CheckToken(ctx, signer, token);
  }
  // After a failed decode token is still NULL, which the release function accepts.
  SigilPkcs7FreeSigned(token);
  if (rc != SIGIL_OK) {
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, name, rc);
  }
  return rc;
}
