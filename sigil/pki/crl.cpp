/*
 * Binds the shared reference-counting helpers to the CRL template and record type, in typed and
 * untyped forms.
 */
#include "sigil/pki/crl.h"

#include "sigil/asn1/templates.h"
#include "sigil/pki/refcounted.h"

uint32_t InternalNewCrlFromDer(const uint8_t *der, uint32_t length, SigilCrl **out, uint32_t *used) {
  return InternalNewObjectFromDer(&SigilTplCertificateList, der, length, out, used);
}

uint32_t InternalNewCrlObject(const uint8_t *der, uint32_t length, void **out, uint32_t *used) {
  return InternalNewUntypedFromDer<SigilCrl>(&SigilTplCertificateList, der, length, out, used);
}

void InternalCrlRelease(SigilCrl *crl) {
  InternalObjectRelease(crl);
}

// The cast is unchecked, so the list being cleared must hold SigilCrl objects only.
void InternalCrlReleaseItem(void *crl) {
  InternalObjectRelease(static_cast<SigilCrl *>(crl));
}
