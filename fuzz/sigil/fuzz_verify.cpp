// A whole detached-signature verification: the input is a DER signature
// followed by the content it signs (the signature's outer length splits
// them; a PEM input is all signature, with no content). The context trusts
// the fixture roots with their CRLs. Whatever the library accepts, OpenSSL's
// CMS check at the token's genTime must accept too.
#include <cstdio>

#include "fuzz/sigil/view_check.h"
#include "sigil/sigil.h"
#include "tests/sigil_verify/openssl_oracle.h"
#include "tests/sigil_verify/verify_session.h"

namespace {

// Bytes of the outer DER element at data, or 0 when it has no definite length.
size_t der_length(const uint8_t *data, size_t size) {
  if (size < 2 || data[0] != 0x30) return 0;
  size_t header = 2;
  size_t length = data[1];
  if (length & 0x80) {
    const size_t octets = length & 0x7F;
    if (octets == 0 || octets > 3 || size < 2 + octets) return 0;
    length = 0;
    for (size_t i = 0; i < octets; ++i) length = (length << 8) | data[2 + i];
    header += octets;
  }
  return header + length <= size ? header + length : 0;
}

const verify::Trust &trust() {
  static const verify::Trust t{
      {"certs/root.der", "certs/ecroot.der"}, {"crls/root.der", "crls/int.der", "crls/ecroot.der"}, {}};
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > UINT32_MAX) return 0;
  const size_t split = der_length(data, size);
  const size_t sigLen = split != 0 ? split : size;
  const verify::Bytes signature(data, data + sigLen);
  const verify::Bytes content(data + sigLen, data + size);
  const verify::Outcome got = verify::run_verification(trust(), signature, content, 777);
  sigil_fuzz::expect_heap_empty();
  if (got.rc == 0 && got.result == 1 && split != 0) {
    const int64_t genTime = verify::openssl_gentime(signature);
    if (genTime == 0 || !verify::openssl_cms_verify(trust(), signature, content, genTime))
      sigil_fuzz::fail("verified here, refused by OpenSSL");
  }
  return 0;
}
