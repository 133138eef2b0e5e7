// Describing the CRLs of a decoded stream for SigilDecodeCrl.
#ifndef TESSARIN_SIGIL_PKI_CRL_INFO_H
#define TESSARIN_SIGIL_PKI_CRL_INFO_H

#include <stdint.h>

#include "sigil/asn1/records.h"
#include "sigil/sigil.h"

// record->issuer = "CN=..,O=.." of the CRL's issuer: every attribute of
// every RDN, joined by ","; the rest of an RDN that would pass 255
// characters is left out; an attribute type the library does not know
// leaves the text empty. SIGIL_ERR_NO_MEMORY when no text could be made.
[[nodiscard]] uint32_t InternalGetCrlIssuerName(const SigilCrl *crl, SigilCrlInfo *record);
// Appends a record for crl to list, or logs why crl gets none. Judges the
// CRL's signer at the CRL's thisUpdate, which becomes the context's verify
// time. 0 when crl was described or found wanting (then it gets no record);
// otherwise the code of what could not be done (no memory, say).
[[nodiscard]] uint32_t SigilGetCrlInfo(SigilVerifyCtx *ctx, const SigilCrl *crl, SigilCrlInfoList *list);
// Frees one record and its revoked serials; NULL ignored.
void InternalFreeCrlInfo(SigilCrlInfo *record);

#endif
