/*
 * Climbs from a certificate to a self-signed root, or to an issuer already verified as the CRL's
 * signer, and takes each certificate below that point through dates, CRL and issuer signature.
 * SigilPkiVerifyCert puts argument checks and a nesting count around VerifyPath, and
 * InternalVerifyIssuerCert tests the key usages before calling it. SigilPkiVerifyCertList sets
 * issuer links in advance, which InternalFindIssuerCert then follows without checking those
 * signatures again. ctx->verifyTime must be set before a path is checked.
 */
#include "sigil/pki/path.h"

#include "sigil/asn1/asn_time.h"
#include "sigil/asn1/decoder.h"
#include "sigil/cms/verify_ctx.h"
#include "sigil/cms/verify_info.h"
#include "sigil/log.h"
#include "sigil/pki/crl_choice.h"
#include "sigil/pki/find.h"
#include "sigil/result.h"

namespace {

// Both ends belong to the validity period: with notBefore 100 and notAfter 200, the times 100 and
// 200 pass, 99 gives SIGIL_ERR_NOT_YET_VALID and 201 gives SIGIL_ERR_EXPIRED.
[[nodiscard]] uint32_t CheckDates(const SigilVerifyCtx *ctx, const SigilCert *cert) {
  int64_t notBefore = 0;
  int64_t notAfter = 0;
  uint32_t rc = InternalAsnTimeToSeconds(&cert->tbs.validity.notBefore, &notBefore);
  if (rc == SIGIL_OK) {
    rc = InternalAsnTimeToSeconds(&cert->tbs.validity.notAfter, &notAfter);
  }
  if (rc == SIGIL_OK && ctx->verifyTime < notBefore) {
    rc = SIGIL_ERR_NOT_YET_VALID;
  } else if (rc == SIGIL_OK && ctx->verifyTime > notAfter) {
    rc = SIGIL_ERR_EXPIRED;
  }
  return rc;
}

// Tests the dates alone; signature, CRL and issuer are left to VerifyPath.
[[nodiscard]] uint32_t InternalVerifyCertificate(const SigilVerifyCtx *ctx, const SigilCert *cert) {
  const uint32_t rc = CheckDates(ctx, cert);
  if (rc != SIGIL_OK) {
    SIGIL_LOG_MSG(SIGIL_LOG_NOTICE, "InternalVerifyCertificate", rc,
                  "Check date for certificate failed, verify may fail.");
  }
  return rc;
}

// From cert up to a root, one certificate per round.
[[nodiscard]] uint32_t VerifyPath(SigilVerifyCtx *ctx, SigilCert *cert, uint32_t crlMode, uint32_t *result) {
  for (;;) {
    uint32_t rc = InternalVerifyCertificate(ctx, cert);
    if (rc != SIGIL_OK) {
      return rc;
    }
    // Asked before the CRL search, because a root ends the path and needs no CRL.
    uint32_t isSelf = 0;
    rc = InternalCheckSelfSigned(cert, &isSelf);
    if (rc != SIGIL_OK) {
      return rc;
    }
    if (isSelf == 1) {
      // Only SigilVerifyAddCert stores roots: a self-signed certificate is trusted.
      *result = 1;
      return SIGIL_OK;
    }
    SigilCrl *crl = nullptr;
    SigilCert *crlSigner = nullptr;
    rc = InternalFindBestCrlOfCert(ctx, cert, crlMode, &crl, &crlSigner);
    if (rc != SIGIL_OK) {
      return rc;
    }
    rc = InternalCheckCrlOfCert(ctx, cert, crl, crlMode);
    if (rc != SIGIL_OK) {
      return rc;
    }
    SigilCert *issuer = nullptr;
    rc = InternalFindIssuerCert(&ctx->store->certs, cert, &issuer);
    if (rc != SIGIL_OK) {
      return rc;
    }
    if (issuer == nullptr) {
      return SIGIL_ERR_NO_PATH;
    }
    // Pairs the issuer's key algorithm with the algorithm cert was signed with, so it can run only
    // once the issuer is known.
    rc = InternalCheckPssParams(&issuer->tbs.subjectPublicKeyInfo.algorithm, &cert->signatureAlgorithm);
    if (rc != SIGIL_OK) {
      return rc;
    }
    // The CRL's signer has been verified already; any other issuer (an
    // older CA certificate of the same name, say) must be verified itself.
    if (crl->tbs.extensions.idp.indirectCRL != 1 && issuer == crlSigner) {
      *result = 1;
      return SIGIL_OK;
    }
    // The issuer now goes through the same checks, its own CRL included, unless it turns out to be
    // a root.
    cert = issuer;
  }
}

}  // namespace

uint32_t SigilPkiVerifyCert(SigilVerifyCtx *ctx, SigilCert *cert, uint32_t resetDepth, uint32_t crlMode,
                            uint32_t *result) {
  if (ctx == nullptr || ctx->store == nullptr || cert == nullptr || result == nullptr) {
    return SIGIL_ERR_PARAM;
  }
  *result = 0;
  // A nested call must pass 0, or the count of the calls around it is lost.
  if (resetDepth != 0) {
    ctx->depth = 0;
  }
  // With a limit of 10, calls that enter at depth 0 to 10 run and one that finds 11 is refused.
  // Calls nested in each other are counted; the steps VerifyPath takes upwards are not.
  if (ctx->depth > SIGIL_MAX_PATH_DEPTH) {
    SIGIL_LOG_MSG(SIGIL_LOG_ERROR, "SigilPkiVerifyCert", 0, "The path of certificate is too deep.");
    return SIGIL_ERR_PATH_TOO_DEEP;
  }
  ctx->depth++;
  const uint32_t rc = VerifyPath(ctx, cert, crlMode, result);
  ctx->depth--;
  return rc;
}

uint32_t InternalVerifyIssuerCert(SigilVerifyCtx *ctx, SigilCert *cert, uint32_t usageMask) {
  if (cert == nullptr) {
    return SIGIL_ERR_PARAM;
  }
  // One bit shared with usageMask is enough, but digitalSignature is needed whatever the mask.
  if ((cert->tbs.extensions.keyUsage & SIGIL_KU_DIGITAL_SIGNATURE) == 0 ||
      (cert->tbs.extensions.ekuFlags & usageMask) == 0) {
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, "InternalVerifyIssuerCert", SIGIL_ERR_USAGE);
    return SIGIL_ERR_USAGE;
  }
  // An exact match, not a bit test: a mask that joins time-stamping with another usage gets
  // crlMode 0.
  const uint32_t crlMode = usageMask == SIGIL_EKU_TIME_STAMPING ? 1 : 0;
  uint32_t result = 0;
  const uint32_t rc = SigilPkiVerifyCert(ctx, cert, 1, crlMode, &result);
  if (rc != SIGIL_OK) {
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, "InternalVerifyIssuerCert", rc);
    return rc;
  }
  if (result != 1) {
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, "InternalVerifyIssuerCert", SIGIL_ERR_CERT_VERIFY);
    return SIGIL_ERR_CERT_VERIFY;
  }
  return SIGIL_OK;
}

uint32_t SigilPkiVerifyCertList(SigilVerifyCtx *ctx) {
  if (ctx == nullptr || ctx->store == nullptr) {
    return SIGIL_ERR_PARAM;
  }
  const SigilList *certs = &ctx->store->certs;
  for (uint32_t i = 0; i < certs->count; i++) {
    SigilCert *cert = static_cast<SigilCert *>(certs->items[i]);
    if (cert->issuerLink != nullptr) {
      continue;
    }
    SigilCert *named = nullptr;
    for (uint32_t j = 0; j < certs->count && named == nullptr; j++) {
      SigilCert *candidate = static_cast<SigilCert *>(certs->items[j]);
      if (InternalCompareName(&candidate->tbs.subject, &cert->tbs.issuer) == SIGIL_OK) {
        named = candidate;
      }
    }
    // An issuer that is not stored is no failure here; cert stays without a link and the pass goes
    // on.
    if (named == nullptr) {
      continue;
    }
    // Only the first certificate of that name is tried.
    uint32_t valid = 0;
    const uint32_t rc = InternalVerifyTbsSignature(&cert->tbsRaw, &cert->signatureValue,
                                                   &named->tbs.subjectPublicKeyInfo, &cert->signatureAlgorithm, &valid);
    if (rc != SIGIL_OK && !SigilResultIsVerdict(rc)) {
      // A check that could not run says nothing against the certificate.
      SIGIL_LOG_CODE(SIGIL_LOG_ERROR, "SigilPkiVerifyCertList", rc);
      return rc;
    }
    // A verdict and a signature that does not match both end as SIGIL_ERR_CERT_VERIFY. Links set
    // in earlier rounds stay.
    if (rc != SIGIL_OK || valid != 1) {
      SIGIL_LOG_CODE(SIGIL_LOG_ERROR, "SigilPkiVerifyCertList", SIGIL_ERR_CERT_VERIFY);
      return SIGIL_ERR_CERT_VERIFY;
    }
    cert->issuerLink = named;
  }
  return SIGIL_OK;
}
