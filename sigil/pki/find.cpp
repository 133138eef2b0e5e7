/*
 * Answers who issued a certificate or signed a CRL by walking the stored certificates. The cheap
 * tests of name and key usage come first, so that KeyVerifies runs just for candidates that could
 * fit. InternalFindCertRoot climbs by alternating InternalCheckSelfSigned and
 * InternalFindIssuerCert. Both record a verified issuer in cert->issuerLink, which later calls
 * read instead of checking the signature again, so these lookups can change the certificate they
 * are given.
 */
#include "sigil/pki/find.h"

#include "sigil/asn1/aoid.h"
#include "sigil/cms/verify_ctx.h"
#include "sigil/cms/verify_info.h"
#include "sigil/log.h"
#include "sigil/result.h"

namespace {

// *verifies when key verifies the signature over tbs. A verdict against the
// signature (unsupported or mismatched algorithm, say) is a definite no; a
// check that could not run is returned, so that no caller mistakes it for one.
[[nodiscard]] uint32_t KeyVerifies(const SigilAsnOcts *tbs, const SigilAsnOcts *signature, const SigilPubKeyInfo *key,
                                   const SigilAlgId *alg, bool *verifies) {
  uint32_t result = 0;
  const uint32_t rc = InternalVerifyTbsSignature(tbs, signature, key, alg, &result);
  *verifies = rc == SIGIL_OK && result == 1;
  // After a verdict the caller sees SIGIL_OK with *verifies false, so the searches below go on to
  // the next certificate; any other failure ends them.
  return rc == SIGIL_OK || SigilResultIsVerdict(rc) ? SIGIL_OK : rc;
}

// A matching name is not enough: a certificate that is no CA may carry the same subject, so the CA
// flag and the right to sign certificates are required too.
bool IsIssuerCandidate(const SigilCert *candidate, const SigilCert *cert) {
  return candidate->tbs.extensions.cA == 1 &&
         InternalCompareName(&candidate->tbs.subject, &cert->tbs.issuer) == SIGIL_OK &&
         (candidate->tbs.extensions.keyUsage & SIGIL_KU_KEY_CERT_SIGN) != 0;
}

}  // namespace

uint32_t InternalCompareName(const SigilName *a, const SigilName *b) {
  if (a == nullptr || b == nullptr) {
    return SIGIL_ERR_PARAM;
  }
  if (a->count != b->count) {
    return SIGIL_ERR_GENERIC;
  }
  for (uint32_t i = 0; i < a->count && i < SIGIL_MAX_RDNS; i++) {
    // Only the first attribute of each RDN is compared.
    const SigilAttrTypeValue *x = &a->rdn[i].attr[0];
    const SigilAttrTypeValue *y = &b->rdn[i].attr[0];
    if (InternalCompareOcts(&x->type, &y->type) != 0 || InternalCompareOcts(&x->value, &y->value) != 0) {
      return SIGIL_ERR_GENERIC;
    }
  }
  return SIGIL_OK;
}

SigilCert *InternalFindCertByIssuerSerial(const SigilVerifyCtx *ctx, const SigilName *issuer,
                                          const SigilAsnOcts *serial) {
  // Two names without an RDN compare as equal, so an empty issuer is turned away here; it would
  // otherwise match a certificate whose issuer is empty as well.
  if (ctx == nullptr || ctx->store == nullptr || issuer == nullptr || serial == nullptr || issuer->count == 0 ||
      serial->length == 0) {
    return nullptr;
  }
  const SigilList *certs = &ctx->store->certs;
  for (uint32_t i = 0; i < certs->count; i++) {
    SigilCert *cert = static_cast<SigilCert *>(certs->items[i]);
    if (InternalCompareName(&cert->tbs.issuer, issuer) == SIGIL_OK &&
        InternalCompareOcts(&cert->tbs.serialNumber, serial) == 0) {
      return cert;
    }
  }
  return nullptr;
}

uint32_t InternalFindIssuerCert(const SigilList *certs, SigilCert *cert, SigilCert **issuer) {
  if (issuer == nullptr) {
    return SIGIL_ERR_PARAM;
  }
  *issuer = nullptr;
  if (certs == nullptr || cert == nullptr) {
    return SIGIL_ERR_PARAM;
  }
  for (uint32_t i = 0; i < certs->count; i++) {
    SigilCert *candidate = static_cast<SigilCert *>(certs->items[i]);
    if (candidate->tbs.extensions.cA != 1) {
      continue;
    }
    // The walk still has to meet the linked certificate. When certs does not hold it, or it is no
    // CA, the answer is SIGIL_OK with no issuer, and no other candidate is tried.
    if (cert->issuerLink != nullptr) {
      // A verified link is the only answer.
      if (candidate == cert->issuerLink) {
        *issuer = candidate;
        return SIGIL_OK;
      }
      continue;
    }
    if (!IsIssuerCandidate(candidate, cert)) {
      continue;
    }
    bool verifies = false;
    const uint32_t rc = KeyVerifies(&cert->tbsRaw, &cert->signatureValue, &candidate->tbs.subjectPublicKeyInfo,
                                    &cert->signatureAlgorithm, &verifies);
    if (rc != SIGIL_OK) {
      return rc;
    }
    if (verifies) {
      cert->issuerLink = candidate;
      *issuer = candidate;
      return SIGIL_OK;
    }
  }
  return SIGIL_OK;
}

uint32_t InternalFindCrlIssuerCert(const SigilVerifyCtx *ctx, const SigilCrl *crl, SigilCert **signer) {
  if (signer == nullptr) {
    return SIGIL_ERR_PARAM;
  }
  *signer = nullptr;
  if (ctx == nullptr || ctx->store == nullptr || crl == nullptr) {
    return SIGIL_ERR_PARAM;
  }
  const SigilList *certs = &ctx->store->certs;
  for (uint32_t i = 0; i < certs->count; i++) {
    SigilCert *candidate = static_cast<SigilCert *>(certs->items[i]);
    // Unlike the issuer search, this one does not ask for the CA flag; the right to sign CRLs is
    // enough.
    if (InternalCompareName(&candidate->tbs.subject, &crl->tbs.issuer) != SIGIL_OK ||
        (candidate->tbs.extensions.keyUsage & SIGIL_KU_CRL_SIGN) == 0) {
      continue;
    }
    bool verifies = false;
    const uint32_t rc = KeyVerifies(&crl->tbsRaw, &crl->signatureValue, &candidate->tbs.subjectPublicKeyInfo,
                                    &crl->signatureAlgorithm, &verifies);
    if (rc != SIGIL_OK) {
      return rc;
    }
    if (verifies) {
      *signer = candidate;
      return SIGIL_OK;
    }
  }
  return SIGIL_OK;
}

uint32_t InternalCheckSelfSigned(SigilCert *cert, uint32_t *isSelf) {
  if (cert == nullptr || isSelf == nullptr) {
    return SIGIL_ERR_PARAM;
  }
  *isSelf = 0;
  // A link to itself answers at once, without another signature check.
  if (cert->issuerLink == cert) {
    *isSelf = 1;
    return SIGIL_OK;
  }
  if (InternalCompareName(&cert->tbs.subject, &cert->tbs.issuer) != SIGIL_OK) {
    return SIGIL_OK;
  }
  uint32_t valid = 0;
  uint32_t rc = InternalVerifyTbsSignature(&cert->tbsRaw, &cert->signatureValue, &cert->tbs.subjectPublicKeyInfo,
                                           &cert->signatureAlgorithm, &valid);
  if (rc != SIGIL_OK) {
    return rc;
  }
  // Has to come before the link is set: once cert links to itself, the shortcut above returns
  // without reaching this check. A refusal is returned even when the signature verified.
  rc = InternalCheckPssParams(&cert->tbs.subjectPublicKeyInfo.algorithm, &cert->signatureAlgorithm);
  if (rc != SIGIL_OK) {
    return rc;
  }
  if (valid == 1) {
    *isSelf = 1;
    cert->issuerLink = cert;
  }
  return SIGIL_OK;
}

uint32_t InternalFindCertRoot(const SigilVerifyCtx *ctx, SigilCert *cert, uint32_t depth, SigilCert **root) {
  if (root == nullptr) {
    return SIGIL_ERR_PARAM;
  }
  *root = nullptr;
  if (ctx == nullptr || ctx->store == nullptr) {
    return SIGIL_ERR_PARAM;
  }
  // One issuer step per round, at most ten above the certificate.
  for (; cert != nullptr; depth++) {
    // With a limit of 10 and a first depth of 0, the rounds at depth 0 to 10 run: the certificate
    // and ten issuers above it. Depth 11 is logged and answered as no root, not as a failure.
    if (depth > SIGIL_MAX_PATH_DEPTH) {
      SIGIL_LOG_MSG(SIGIL_LOG_ERROR, "InternalFindCertRoot", SIGIL_ERR_GENERIC, "find path too deep.");
      return SIGIL_OK;
    }
    uint32_t isSelf = 0;
    uint32_t rc = InternalCheckSelfSigned(cert, &isSelf);
    if (rc != SIGIL_OK) {
      // A self-signature that is refused is a certificate without a root.
      return SigilResultIsVerdict(rc) ? SIGIL_OK : rc;
    }
    if (isSelf == 1) {
      *root = cert;
      return SIGIL_OK;
    }
    // cert goes in by value and comes back through its address, so InternalFindIssuerCert can
    // clear the caller's variable and still work on its own copy. When no issuer is found, cert
    // stays NULL and the loop ends with *root NULL.
    rc = InternalFindIssuerCert(&ctx->store->certs, cert, &cert);
    if (rc != SIGIL_OK) {
      return rc;
    }
  }
  return SIGIL_OK;
}
