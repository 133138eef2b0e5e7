// Choosing the CRL that speaks for a certificate, and reading it.
#ifndef TESSARIN_SIGIL_PKI_CRL_CHOICE_H
#define TESSARIN_SIGIL_PKI_CRL_CHOICE_H

#include <stdint.h>

#include "sigil/asn1/records.h"

struct SigilVerifyCtx;

// Score bits; a higher bit outweighs all lower ones.
#define SIGIL_CRL_SCORE_LISTS_CERT 0x80u   // a revoked entry has the certificate's serial
#define SIGIL_CRL_SCORE_CURRENT 0x40u      // verify time not after nextUpdate
#define SIGIL_CRL_SCORE_SAME_ISSUER 0x20u  // CRL issuer name is the certificate's issuer name
#define SIGIL_CRL_SCORE_INDIRECT 0x10u

// CRL reasons that let the revocation date decide even for CA certificates.
#define SIGIL_CRL_REASON_AFFILIATION_CHANGED 3u
#define SIGIL_CRL_REASON_SUPERSEDED 4u
#define SIGIL_CRL_REASON_CESSATION 5u

// One scored CRL during a choice.
struct SigilCrlCandidate {
  uint32_t score;
  SigilCrl *crl;
};

// Sort order: -1 when a scores higher (a first), 1 when lower, 0 when equal.
int32_t InternalCrlScoreCompare(const SigilCrlCandidate *a, const SigilCrlCandidate *b);
// 0 with *score nonzero when crl may speak for cert: it names cert's issuer
// (or is indirect), its signer leads to root, and it is current or lists
// cert; 0 with *score 0 when it definitely may not. Any other code: the
// signer or its root could not be looked for, and nothing is known of crl.
[[nodiscard]] uint32_t InternalCrlGetScore(const SigilVerifyCtx *ctx, const SigilCert *cert, const SigilCrl *crl,
                                           const SigilCert *root, uint32_t *score);
// The best candidate CRL whose signer verifies (with crlMode), and that
// signer. The outcome is also kept in ctx->crlError: SIGIL_ERR_NO_PATH (no
// root above cert), SIGIL_ERR_NO_CRL (no candidate), the last signer check's
// code or SIGIL_ERR_CRL_ISSUER (no signer verifies), or the code of a search
// or check that could not run (no memory, say), which ends the choice: a CRL
// is never passed over for want of an answer.
[[nodiscard]] uint32_t InternalFindBestCrlOfCert(SigilVerifyCtx *ctx, SigilCert *cert, uint32_t crlMode, SigilCrl **crl,
                                                 SigilCert **signer);
// SIGIL_ERR_CERT_REVOKED when crl revokes cert at the verify time. With
// crlMode 1 or for a CA certificate, an entry revokes at once unless its
// reason is affiliationChanged, superseded or cessationOfOperation.
[[nodiscard]] uint32_t InternalCheckCrlOfCert(const SigilVerifyCtx *ctx, const SigilCert *cert, const SigilCrl *crl,
                                              uint32_t crlMode);

#endif
