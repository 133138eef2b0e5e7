// A certificate and CRL stream, DER or PEM, as the add calls receive it; an
// odd-sized input is read without a CRL list (CRLs decoded and released).
#include "fuzz/sigil/view_check.h"
#include "sigil/memory.h"
#include "sigil/pki/cert.h"
#include "sigil/pki/crl.h"
#include "sigil/pki/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > UINT32_MAX) return 0;
  SigilList buffers{}, certs{}, crls{};
  SigilList *crl_list = (size & 1) != 0 ? nullptr : &crls;
  if (SigilDecodeStreamCertCrl(&buffers, data, static_cast<uint32_t>(size), &certs, crl_list) == 0) {
    sigil_fuzz::ViewCheck check;
    check.allow_buffers(buffers);
    for (uint32_t i = 0; i < certs.count; ++i) check.cert(*static_cast<const SigilCert *>(certs.items[i]));
    for (uint32_t i = 0; i < crls.count; ++i) check.crl(*static_cast<const SigilCrl *>(crls.items[i]));
  }
  // On failure the objects may point into freed copies: released unread.
  InternalListClear(&certs, InternalCertReleaseItem);
  InternalListClear(&crls, InternalCrlReleaseItem);
  InternalListClear(&buffers, InternalFreeItem);
  sigil_fuzz::expect_heap_empty();
  return 0;
}
