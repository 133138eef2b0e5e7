// Reference-counted certificate objects (record: SigilCert in
// sigil/asn1/records.h). An object is one allocation and does not own the
// DER it points into: that buffer must outlive it.
#ifndef TESSARIN_SIGIL_PKI_CERT_H
#define TESSARIN_SIGIL_PKI_CERT_H

#include <stdint.h>

#include "sigil/asn1/records.h"

// Decodes one certificate at der[0..length) into a new object with
// refCount 1, derStart = der, derLength = *used (the bytes its SEQUENCE took;
// what follows is not looked at). NULL der / out / used or length 0:
// SIGIL_ERR_PARAM; otherwise the decoder's code. On failure *out is untouched.
[[nodiscard]] uint32_t InternalNewCertFromDer(const uint8_t *der, uint32_t length, SigilCert **out, uint32_t *used);
// Drops one reference; the last one frees the object. NULL does nothing.
void InternalCertRelease(SigilCert *cert);
// InternalNewCertFromDer for tables of object kinds (*out a SigilCert).
[[nodiscard]] uint32_t InternalNewCertObject(const uint8_t *der, uint32_t length, void **out, uint32_t *used);
// InternalCertRelease as a list release operation.
void InternalCertReleaseItem(void *cert);

#endif
