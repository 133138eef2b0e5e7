// Begin's work on a decoded signature: every signer is timestamped, its
// certificate verified at the timestamp's genTime for the context's usage,
// and becomes a verification handle.
#include "sigil/asn1/decoder.h"
#include "sigil/cms/signer_checks.h"
#include "sigil/cms/timestamp.h"
#include "sigil/cms/verify_info.h"
#include "sigil/cms/verify_steps.h"
#include "sigil/log.h"
#include "sigil/pki/find.h"
#include "sigil/pki/path.h"
#include "sigil/pki/store.h"
#include "sigil/result.h"

namespace {

// The extended key usage a content signer needs; 0 accepts no signer.
uint32_t SignerUsageMask(const SigilVerifyCtx *ctx) {
  switch (ctx->usage) {
    case SIGIL_USAGE_CODE_SIGNING:
      return SIGIL_EKU_CODE_SIGNING;
    case SIGIL_USAGE_RELEASE_SIGNING:
      return SIGIL_EKU_RELEASE_SIGNING;
    default:
      return 0;
  }
}

// A signer whose certificate verified: signed attributes give a digest to
// expect, otherwise the signature is checked over the content itself.
[[nodiscard]] uint32_t RegisterSigner(SigilVerifyCtx *ctx, const SigilPkcs7Signed *signedData,
                                      const SigilSignerInfo *signer, const SigilCert *cert) {
  if (signer->signedAttrs.messageDigest.data == nullptr) {
    // Signed attributes without a message digest are not looked at.
    return InternalCreateVerifyHandle(ctx, signer, cert);
  }
  if (signer->signedAttrsRaw.data == nullptr) {
    return SIGIL_ERR_SIGNED_DATA;
  }
  uint32_t valid = 0;
  uint32_t rc = SigilPkcs7DetachedSignatureVerify(signer, cert, &valid);
  if (rc != SIGIL_OK && !SigilResultIsVerdict(rc)) {
    // A check that could not run says nothing against the signature.
    return rc;
  }
  if (rc != SIGIL_OK || valid != 1) {
    return SIGIL_ERR_SIG_VERIFY;
  }
  rc = InternalCheckContrnType(signer, signedData);
  if (rc != SIGIL_OK) {
    return rc;
  }
  return InternalAddSignerInfoToVerifyProcess(ctx, signer);
}

[[nodiscard]] uint32_t VerifySigner(SigilVerifyCtx *ctx, const SigilPkcs7Signed *signedData,
                                    const SigilSignerInfo *signer) {
  uint32_t rc = InternalCheckDigestAlgListed(&signedData->signedData.digestAlgorithms, &signer->digestAlgorithm);
  if (rc == SIGIL_OK) {
    rc = InternalVerifyTimeStamp(ctx, signer);
  }
  if (rc != SIGIL_OK) {
    return rc;
  }
  SigilCert *cert = InternalFindCertByIssuerSerial(ctx, &signer->sid.issuer, &signer->sid.serialNumber);
  if (cert == nullptr) {
    return SIGIL_ERR_SIGNER_CERT;
  }
  rc = InternalVerifyIssuerCert(ctx, cert, SignerUsageMask(ctx));
  if (rc == SIGIL_OK) {
    rc = InternalCheckPssParams(&cert->tbs.subjectPublicKeyInfo.algorithm, &signer->signatureAlgorithm);
  }
  if (rc == SIGIL_OK) {
    rc = RegisterSigner(ctx, signedData, signer, cert);
  }
  return rc;
}

}  // namespace

uint32_t InternalVerifyCms(SigilVerifyCtx *ctx, const SigilPkcs7Signed *signedData) {
  const char *name = "InternalVerifyCms";
  if (ctx == nullptr || signedData == nullptr) {
    return SIGIL_ERR_PARAM;
  }
  uint32_t rc = InternalAddCmsCertsAndCrls(ctx, signedData);
  const SigilSignerInfoList &signers = signedData->signedData.signerInfos;
  for (uint32_t i = 0; rc == SIGIL_OK && i < signers.count && i < SIGIL_MAX_SIGNERS; i++) {
    rc = VerifySigner(ctx, signedData, &signers.info[i]);
  }
  if (rc == SIGIL_OK) {
    rc = SigilPkiVerifyCertList(ctx);
  }
  if (rc != SIGIL_OK) {
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, name, rc);
  }
  return rc;
}
