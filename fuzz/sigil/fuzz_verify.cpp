// A whole detached-signature verification: the input is a DER signature
// followed by the content it signs (the signature's outer length splits
// them; a PEM input is all signature, with no content). The context trusts
// the fixture roots with their CRLs. Whatever the library accepts, OpenSSL's
// CMS check at the token's genTime must accept too, but for one reading that
// differs by design: the token's eContent is taken as any element and its
// content kept (as a signer's signature is), where OpenSSL wants an OCTET
// STRING.
#include <algorithm>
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

// The signature with the timestamp token's eContent tagged OCTET STRING, or
// empty when its tag already is one (or no token content is found): the
// element follows the token's eContentType id-smime-ct-TSTInfo and its [0].
verify::Bytes token_content_as_octets(const verify::Bytes &signature) {
  static const uint8_t kTstInfoOid[] = {0x06, 0x0B, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x10, 0x01, 0x04};
  auto at = std::search(signature.begin(), signature.end(), std::begin(kTstInfoOid), std::end(kTstInfoOid));
  if (at == signature.end()) return {};
  size_t pos = static_cast<size_t>(at - signature.begin()) + sizeof kTstInfoOid;
  if (pos + 2 > signature.size() || signature[pos] != 0xA0) return {};
  const uint8_t len0 = signature[pos + 1];
  pos += 2 + ((len0 & 0x80) ? (len0 & 0x7F) : 0);
  if (pos >= signature.size() || signature[pos] == 0x04) return {};
  verify::Bytes patched = signature;
  patched[pos] = 0x04;
  return patched;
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
    if (genTime == 0 || !verify::openssl_cms_verify(trust(), signature, content, genTime)) {
      const verify::Bytes octets = token_content_as_octets(signature);
      const int64_t octetsTime = octets.empty() ? 0 : verify::openssl_gentime(octets);
      if (octetsTime == 0 || !verify::openssl_cms_verify(trust(), octets, content, octetsTime))
        sigil_fuzz::fail("verified here, refused by OpenSSL");
    }
  }
  return 0;
}
