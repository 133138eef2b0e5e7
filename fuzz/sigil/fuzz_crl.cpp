// One CRL through the CertificateList template, as the object decoder runs it.
#include "fuzz/sigil/view_check.h"
#include "sigil/asn1/asn_time.h"
#include "sigil/pki/crl.h"

// Decodes one CRL from the start of the input, checks its extent and views, and converts its
// dates, including each revocation date, before the release and the heap check.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > UINT32_MAX) return 0;
  SigilCrl *crl = nullptr;
  uint32_t used = 0;
  if (InternalNewCrlFromDer(data, static_cast<uint32_t>(size), &crl, &used) == 0) {
    if (used == 0 || used > size || crl->derStart != data || crl->derLength != used) sigil_fuzz::fail("used length");
    sigil_fuzz::ViewCheck check;
    check.allow(data, used);
    check.crl(*crl);
    // The conversion results are ignored: a date that will not convert is no failure here.
    int64_t seconds = 0;
    (void)InternalAsnTimeToSeconds(&crl->tbs.thisUpdate, &seconds);
    (void)InternalAsnTimeToSeconds(&crl->tbs.nextUpdate, &seconds);
    for (uint32_t i = 0; i < crl->tbs.revoked.count; ++i)
      (void)InternalAsnTimeToSeconds(&crl->tbs.revoked.entry[i].revocationDate, &seconds);
    InternalCrlRelease(crl);
  }
  sigil_fuzz::expect_heap_empty();
  return 0;
}
