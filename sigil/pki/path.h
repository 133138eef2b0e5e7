// Certificate path verification at the context's verify time: validity
// dates, a chain up to a self-signed root of the store, and for every
// certificate below the root a CRL of the same root that does not revoke it.
#ifndef TESSARIN_SIGIL_PKI_PATH_H
#define TESSARIN_SIGIL_PKI_PATH_H

#include <stdint.h>

#include "sigil/asn1/records.h"

struct SigilVerifyCtx;

// *result = 1 when cert verifies. resetDepth restarts the nesting count
// (SIGIL_ERR_PATH_TOO_DEEP beyond 10). crlMode 1 lets any revocation with a
// reason other than affiliationChanged, superseded or cessationOfOperation
// count at once; 0 lets the revocation date decide for leaf certificates.
[[nodiscard]] uint32_t SigilPkiVerifyCert(SigilVerifyCtx *ctx, SigilCert *cert, uint32_t resetDepth, uint32_t crlMode,
                                          uint32_t *result);
// 0 when cert has digitalSignature, an extended key usage of usageMask
// (SIGIL_EKU_*) and verifies; SIGIL_ERR_USAGE or SIGIL_ERR_CERT_VERIFY else.
// Time-stamping (usageMask SIGIL_EKU_TIME_STAMPING) checks with crlMode 1.
[[nodiscard]] uint32_t InternalVerifyIssuerCert(SigilVerifyCtx *ctx, SigilCert *cert, uint32_t usageMask);
// Links every stored certificate without an issuer link to the first stored
// certificate named as its issuer; a signature that does not verify there
// stops the pass with SIGIL_ERR_CERT_VERIFY.
[[nodiscard]] uint32_t SigilPkiVerifyCertList(SigilVerifyCtx *ctx);

#endif
