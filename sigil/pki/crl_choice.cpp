/*
 * Chooses a CRL for a certificate in three passes: score every CRL in the context's store, sort
 * the usable ones, then take the first whose issuer certificate verifies. A CRL qualifies only if
 * its signer leads to the same root as the certificate. The candidates are temporary records in a
 * local list, while the CRLs they point to stay in the store. Checking a certificate against a
 * given CRL's entries is a separate step that uses the context only for the verify time.
 */
#include "sigil/pki/crl_choice.h"

#include "sigil/asn1/aoid.h"
#include "sigil/asn1/asn_time.h"
#include "sigil/cms/verify_ctx.h"
#include "sigil/list.h"
#include "sigil/log.h"
#include "sigil/memory.h"
#include "sigil/pki/find.h"
#include "sigil/pki/path.h"
#include "sigil/result.h"

namespace {

// The second bound keeps the loop inside the entry array when count is larger than
// SIGIL_MAX_REVOKED.
bool ListsSerial(const SigilCrl *crl, const SigilAsnOcts *serial) {
  for (uint32_t i = 0; i < crl->tbs.revoked.count && i < SIGIL_MAX_REVOKED; i++) {
    if (InternalCompareOcts(&crl->tbs.revoked.entry[i].serialNumber, serial) == 0) {
      return true;
    }
  }
  return false;
}

// Stable insertion sort, highest score first.
void SortCandidates(SigilList *list) {
  // Equal scores compare as 0 and stop the shifting, so they keep their store order. Scores 0x60,
  // 0xE0, 0x60 become 0xE0, then the first 0x60, then the second.
  for (uint32_t i = 1; i < list->count; i++) {
    void *moving = list->items[i];
    uint32_t j = i;
    while (j > 0 && InternalCrlScoreCompare(static_cast<const SigilCrlCandidate *>(list->items[j - 1]),
                                            static_cast<const SigilCrlCandidate *>(moving)) > 0) {
      list->items[j] = list->items[j - 1];
      j--;
    }
    list->items[j] = moving;
  }
}

// On failure the candidates pushed so far stay in the list, and the caller has to clear it. Store
// and candidate list have the same 16 slots, so a store filled through InternalListPush cannot
// overflow the candidates.
[[nodiscard]] uint32_t CollectCandidates(SigilVerifyCtx *ctx, SigilCert *cert, const SigilCert *root,
                                         SigilList *candidates) {
  const SigilList *crls = &ctx->store->crls;
  for (uint32_t i = 0; i < crls->count; i++) {
    SigilCrl *crl = static_cast<SigilCrl *>(crls->items[i]);
    uint32_t score = 0;
    uint32_t rc = InternalCrlGetScore(ctx, cert, crl, root, &score);
    if (rc != SIGIL_OK) {
      return rc;
    }
    if (score == 0) {
      continue;
    }
    SigilCrlCandidate *candidate = nullptr;
    rc = InternalMallocZero(&candidate, sizeof(SigilCrlCandidate));
    if (rc != SIGIL_OK) {
      return rc;
    }
    candidate->score = score;
    candidate->crl = crl;
    rc = InternalListPush(candidates, candidate);
    if (rc != SIGIL_OK) {
      // The push failed, so the list does not hold this record and the caller's clearing would
      // miss it.
      InternalFree(candidate);
      return rc;
    }
  }
  return SIGIL_OK;
}

// The first candidate, in sorted order, whose signer verifies. Only a
// definite answer about a candidate lets the next one speak instead: a
// search or signer check that could not run ends the choice with its code.
[[nodiscard]] uint32_t ChooseCandidate(SigilVerifyCtx *ctx, const SigilList *candidates, uint32_t crlMode,
                                       SigilCrl **crl, SigilCert **signer) {
  // Keeps the code of the latest signer check, to be returned if no candidate is accepted.
  uint32_t lastRc = SIGIL_OK;
  for (uint32_t i = 0; i < candidates->count; i++) {
    SigilCrl *candidate = static_cast<const SigilCrlCandidate *>(candidates->items[i])->crl;
    SigilCert *crlSigner = nullptr;
    uint32_t rc = InternalFindCrlIssuerCert(ctx, candidate, &crlSigner);
    if (rc != SIGIL_OK) {
      SIGIL_LOG_CODE(SIGIL_LOG_ERROR, "InternalFindBestCrlOfCert", rc);
      return rc;
    }
    if (crlSigner == nullptr) {
      continue;
    }
    uint32_t result = 0;
    lastRc = SigilPkiVerifyCert(ctx, crlSigner, 0, crlMode, &result);
    if (lastRc == SIGIL_OK && result == 1) {
      *crl = candidate;
      *signer = crlSigner;
      return SIGIL_OK;
    }
    if (lastRc != SIGIL_OK && !SigilResultIsVerdict(lastRc)) {
      SIGIL_LOG_CODE(SIGIL_LOG_ERROR, "InternalFindBestCrlOfCert", lastRc);
      return lastRc;
    }
  }
  SIGIL_LOG_MSG(SIGIL_LOG_ERROR, "InternalFindBestCrlOfCert", lastRc, "Verify CRL failed.");
  // lastRc is still SIGIL_OK when no candidate had an issuer certificate, or when the last check
  // ran but gave a result other than 1. That must not read as success, so it becomes
  // SIGIL_ERR_CRL_ISSUER.
  return lastRc != SIGIL_OK ? lastRc : SIGIL_ERR_CRL_ISSUER;
}

}  // namespace

int32_t InternalCrlScoreCompare(const SigilCrlCandidate *a, const SigilCrlCandidate *b) {
  if (a->score > b->score) {
    return -1;
  }
  return a->score < b->score ? 1 : 0;
}

uint32_t InternalCrlGetScore(const SigilVerifyCtx *ctx, const SigilCert *cert, const SigilCrl *crl,
                             const SigilCert *root, uint32_t *score) {
  *score = 0;
  if (cert->tbs.issuer.count == 0) {
    return SIGIL_OK;
  }
  const bool sameIssuer = InternalCompareName(&crl->tbs.issuer, &cert->tbs.issuer) == SIGIL_OK;
  const bool indirect = crl->tbs.extensions.idp.indirectCRL == 1;
  if (!sameIssuer && !indirect) {
    return SIGIL_OK;
  }
  SigilCert *signer = nullptr;
  uint32_t rc = InternalFindCrlIssuerCert(ctx, crl, &signer);
  // When the search ran but found no signer, rc is SIGIL_OK and *score is still 0, which tells the
  // caller to skip this CRL. A failed search returns its own code instead.
  if (rc != SIGIL_OK || signer == nullptr) {
    return rc;
  }
  SigilCert *signerRoot = nullptr;
  rc = InternalFindCertRoot(ctx, signer, 0, &signerRoot);
  // Roots are compared by pointer, so both must be the same certificate object, not just equal in
  // content. InternalFindBestCrlOfCert passes a root that is not NULL, so a signer without a root
  // cannot match.
  if (rc != SIGIL_OK || signerRoot != root) {
    return rc;
  }
  // The bits add up to the rank. A current CRL from the same issuer scores 0x20 + 0x40 = 0x60, and
  // 0xE0 if it also lists the certificate. An expired one that lists it scores 0xA0 and still
  // comes before the 0x60.
  uint32_t value = (sameIssuer ? SIGIL_CRL_SCORE_SAME_ISSUER : 0) | (indirect ? SIGIL_CRL_SCORE_INDIRECT : 0);
  if (ListsSerial(crl, &cert->tbs.serialNumber)) {
    value |= SIGIL_CRL_SCORE_LISTS_CERT;
  }
  int64_t nextUpdate = 0;
  rc = InternalAsnTimeToSeconds(&crl->tbs.nextUpdate, &nextUpdate);
  if (rc != SIGIL_OK) {
    // A definite verdict on the nextUpdate field only rules out this CRL, with *score still 0. Any
    // other code is passed on and ends the collection.
    return SigilResultIsVerdict(rc) ? SIGIL_OK : rc;
  }
  // A verify time equal to nextUpdate still counts as current.
  if (ctx->verifyTime > nextUpdate) {
    SIGIL_LOG_MSG(SIGIL_LOG_NOTICE, "InternalCrlGetScore", SIGIL_ERR_CRL_EXPIRED,
                  "Found an expired CRL, it most likely cause NO CRL error.");
    // An expired CRL still counts when it revokes the certificate.
    if ((value & SIGIL_CRL_SCORE_LISTS_CERT) == 0) {
      return SIGIL_OK;
    }
  } else {
    value |= SIGIL_CRL_SCORE_CURRENT;
  }
  *score = value;
  return SIGIL_OK;
}

uint32_t InternalFindBestCrlOfCert(SigilVerifyCtx *ctx, SigilCert *cert, uint32_t crlMode, SigilCrl **crl,
                                   SigilCert **signer) {
  SigilCert *root = nullptr;
  uint32_t rc = InternalFindCertRoot(ctx, cert, 0, &root);
  // A search that ran but found no root reports SIGIL_OK, so the missing root is turned into an
  // error here.
  if (rc == SIGIL_OK && root == nullptr) {
    rc = SIGIL_ERR_NO_PATH;
  }
  if (rc != SIGIL_OK) {
    ctx->crlError = rc;
    return rc;
  }
  SigilList candidates = {};
  rc = CollectCandidates(ctx, cert, root, &candidates);
  if (rc == SIGIL_OK && candidates.count == 0) {
    // Code 0 keeps the log to the message line, as InternalLogOutput prints a code line only for
    // nonzero codes.
    SIGIL_LOG_MSG(SIGIL_LOG_ERROR, "InternalFindBestCrlOfCert", 0, "Can't find CRL for certificate.");
    rc = SIGIL_ERR_NO_CRL;
  }
  if (rc == SIGIL_OK) {
    SortCandidates(&candidates);
    rc = ChooseCandidate(ctx, &candidates, crlMode, crl, signer);
  }
  ctx->crlError = rc;
  // Runs after a partial collection too. It frees the candidate records only, so the CRL returned
  // through *crl stays valid.
  InternalListClear(&candidates, InternalFreeItem);
  return rc;
}

uint32_t InternalCheckCrlOfCert(const SigilVerifyCtx *ctx, const SigilCert *cert, const SigilCrl *crl,
                                uint32_t crlMode) {
  for (uint32_t i = 0; i < crl->tbs.revoked.count && i < SIGIL_MAX_REVOKED; i++) {
    const SigilRevokedEntry *entry = &crl->tbs.revoked.entry[i];
    if (InternalCompareOcts(&entry->serialNumber, &cert->tbs.serialNumber) != 0) {
      continue;
    }
    const bool dateDecides = entry->reason == SIGIL_CRL_REASON_AFFILIATION_CHANGED ||
                             entry->reason == SIGIL_CRL_REASON_SUPERSEDED ||
                             entry->reason == SIGIL_CRL_REASON_CESSATION;
    // A CA certificate with an entry of reason 4 is revoked only from the revocation date on. With
    // a reason outside 3 to 5 it is revoked even if that date lies after the verify time. For
    // other certificates with crlMode other than 1, the date decides for every reason.
    bool revoked = (crlMode == 1 || cert->tbs.extensions.cA == 1) && !dateDecides;
    if (!revoked) {
      int64_t revokedAt = 0;
      const uint32_t rc = InternalAsnTimeToSeconds(&entry->revocationDate, &revokedAt);
      // The date is read only when it decides, so an unreadable date does not stop an entry that
      // revokes at once. Where it does decide, the failure is returned and the entry is not
      // skipped.
      if (rc != SIGIL_OK) {
        return rc;
      }
      // The revocation moment itself counts as revoked. An entry not yet in force does not end the
      // loop, so a later entry with the same serial can still revoke.
      revoked = ctx->verifyTime >= revokedAt;
    }
    if (revoked) {
      SIGIL_LOG_MSG(SIGIL_LOG_ERROR, "InternalCheckCrlOfCert", SIGIL_ERR_CERT_REVOKED,
                    "The certificate was revoked.\r\n");
      return SIGIL_ERR_CERT_REVOKED;
    }
  }
  return SIGIL_OK;
}
