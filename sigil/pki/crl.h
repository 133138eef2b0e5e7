// Reference-counted CRL objects (record: SigilCrl in sigil/asn1/records.h).
// An object is one allocation and does not own the DER it points into.
#ifndef TESSARIN_SIGIL_PKI_CRL_H
#define TESSARIN_SIGIL_PKI_CRL_H

#include <stdint.h>

#include "sigil/asn1/records.h"

// As InternalNewCertFromDer, with the CertificateList template.
[[nodiscard]] uint32_t InternalNewCrlFromDer(const uint8_t *der, uint32_t length, SigilCrl **out, uint32_t *used);
// Drops one reference; the last one frees the object. NULL does nothing.
void InternalCrlRelease(SigilCrl *crl);
// InternalNewCrlFromDer for tables of object kinds (*out a SigilCrl).
[[nodiscard]] uint32_t InternalNewCrlObject(const uint8_t *der, uint32_t length, void **out, uint32_t *used);
// InternalCrlRelease as a list release operation.
void InternalCrlReleaseItem(void *crl);

#endif
