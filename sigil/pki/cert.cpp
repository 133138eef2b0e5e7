/*
 * Binds the shared reference-counting helpers to the certificate template and record type, in
 * typed and untyped forms.
 */
#include "sigil/pki/cert.h"

#include "sigil/asn1/templates.h"
#include "sigil/pki/refcounted.h"

uint32_t InternalNewCertFromDer(const uint8_t *der, uint32_t length, SigilCert **out, uint32_t *used) {
  return InternalNewObjectFromDer(&SigilTplCertificate, der, length, out, used);
}

uint32_t InternalNewCertObject(const uint8_t *der, uint32_t length, void **out, uint32_t *used) {
  return InternalNewUntypedFromDer<SigilCert>(&SigilTplCertificate, der, length, out, used);
}

void InternalCertRelease(SigilCert *cert) {
  InternalObjectRelease(cert);
}

// The cast is unchecked, so the list being cleared must hold SigilCert objects only.
void InternalCertReleaseItem(void *cert) {
  InternalObjectRelease(static_cast<SigilCert *>(cert));
}
