// Lookups in a verification context's store: names, issuers, CRL signers,
// self-signed roots. Every walk is in store order, so the first match wins.
#ifndef TESSARIN_SIGIL_PKI_FIND_H
#define TESSARIN_SIGIL_PKI_FIND_H

#include <stdint.h>

#include "sigil/asn1/records.h"
#include "sigil/list.h"

struct SigilVerifyCtx;

// keyUsage bits as the value of a one-byte BIT STRING.
#define SIGIL_KU_DIGITAL_SIGNATURE 0x80u
#define SIGIL_KU_KEY_CERT_SIGN 0x04u
#define SIGIL_KU_CRL_SIGN 0x02u

// 0 when equal: same RDN count and, per RDN, the same first attribute (type
// and value bytes; string type and further attributes are not compared).
// 0xFFFFFFFF when different; SIGIL_ERR_PARAM for a NULL name.
[[nodiscard]] uint32_t InternalCompareName(const SigilName *a, const SigilName *b);
// The first stored certificate with this issuer name and serial number; NULL
// for NULL arguments, a name without RDN, an empty serial or no store.
SigilCert *InternalFindCertByIssuerSerial(const SigilVerifyCtx *ctx, const SigilName *issuer,
                                          const SigilAsnOcts *serial);
// The issuer searches answer in two parts: 0 with *out the certificate
// found, or 0 with *out NULL when the store definitely holds none; any other
// code (no memory, a signature check that could not run, a missing
// argument) means the search could not find out, and *out is NULL.
//
// *issuer = the CA certificate of certs that issued cert. An existing issuer
// link is the only answer tried; without one, the first CA whose subject is
// cert's issuer, which may sign certificates and whose key verifies cert,
// becomes the link.
[[nodiscard]] uint32_t InternalFindIssuerCert(const SigilList *certs, SigilCert *cert, SigilCert **issuer);
// *signer = the first stored certificate named as the CRL's issuer that may
// sign CRLs and whose key verifies the CRL; checked on every call.
[[nodiscard]] uint32_t InternalFindCrlIssuerCert(const SigilVerifyCtx *ctx, const SigilCrl *crl, SigilCert **signer);
// *isSelf = 1 for a certificate whose own key verifies it (issuer link set
// to itself). A failing signature check returns its code.
[[nodiscard]] uint32_t InternalCheckSelfSigned(SigilCert *cert, uint32_t *isSelf);
// *root = the self-signed root at most 10 issuer steps above cert (depth 0
// at the first call); answers as the issuer searches above.
[[nodiscard]] uint32_t InternalFindCertRoot(const SigilVerifyCtx *ctx, SigilCert *cert, uint32_t depth,
                                            SigilCert **root);

#endif
