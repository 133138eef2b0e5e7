#include "sigil/pki/pem_blocks.h"

#include "bounded/bounded.h"
#include "sigil/memory.h"
#include "sigil/pki/cert.h"
#include "sigil/pki/crl.h"

namespace {

#define CERT_HEADER "-----BEGIN CERTIFICATE-----"
#define CRL_HEADER "-----BEGIN X509 CRL-----"

// A certificate's text starts one character behind its header (the line
// break is assumed); a CRL's right behind it.
const SigilPemBlockKind kPemBlockKinds[] = {
    {CERT_HEADER, "-----END CERTIFICATE-----", sizeof(CERT_HEADER), "InternalPemDecodeCert", InternalNewCertObject,
     InternalCertReleaseItem, false},
    {CRL_HEADER, "-----END X509 CRL-----", sizeof(CRL_HEADER) - 1, "InternalPemDecodeCrl", InternalNewCrlObject,
     InternalCrlReleaseItem, true},
};

}  // namespace

const SigilPemBlockKind *InternalFindPemBlockKind(const char *block) {
  for (const SigilPemBlockKind &kind : kPemBlockKinds) {
    const uint32_t headerLength = str_len_safe(kind.header);
    if (InternalStrNCmp(block, kind.header, headerLength) == 0) {
      return &kind;
    }
  }
  return nullptr;
}
