// One certificate through the Certificate template, as the object decoder runs it.
#include "fuzz/sigil/view_check.h"
#include "sigil/asn1/asn_time.h"
#include "sigil/pki/cert.h"

// Decodes one certificate from the start of the input, checks the record's extent and views,
// converts both validity dates, then releases it and expects an empty heap.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > UINT32_MAX) return 0;
  SigilCert *cert = nullptr;
  uint32_t used = 0;
  if (InternalNewCertFromDer(data, static_cast<uint32_t>(size), &cert, &used) == 0) {
    // Bytes may follow the certificate, so used can be below size, but it must equal derLength.
    if (used == 0 || used > size || cert->derStart != data || cert->derLength != used) sigil_fuzz::fail("used length");
    sigil_fuzz::ViewCheck check;
    check.allow(data, used);
    check.cert(*cert);
    int64_t seconds = 0;
    (void)InternalAsnTimeToSeconds(&cert->tbs.validity.notBefore, &seconds);
    (void)InternalAsnTimeToSeconds(&cert->tbs.validity.notAfter, &seconds);
    InternalCertRelease(cert);
  }
  sigil_fuzz::expect_heap_empty();
  return 0;
}
