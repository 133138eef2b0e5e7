// A whole detached-signature verification: the input is a DER signature
// followed by the content it signs (the signature's outer length splits
// them; a PEM input is all signature, with no content). The context trusts
// the fixture roots with their CRLs. Whatever the library accepts, OpenSSL's
// CMS check at the token's genTime must accept too, but for one reading that
// differs by design: the token's eContent is taken as any element and its
// content kept (as a signer's signature is), where OpenSSL wants an OCTET
// STRING. Counted, not reported, are the other readings that differ by
// design: OpenSSL cannot read the signature or its token, or refuses it for
// a decoding error (a certificate, name or algorithm where the library takes
// any element: the _vs_openssl targets judge decoding); OpenSSL finds no
// signer certificate (the library matches the signer's unsigned issuer name
// by the first attribute of each RDN); OpenSSL accepts once the CRLs carried
// in the signature are left out, or once every outer signature algorithm is
// the one its TBS names.
#include <openssl/cms.h>
#include <openssl/err.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "fuzz/sigil/der_mutator.h"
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

// Inputs run, inputs the library accepted (handed to OpenSSL), and of those
// the ones whose refusal there is a reading that differs by design: printed
// at exit, they say how much of a run the cross-check saw.
unsigned long long g_inputs = 0;
unsigned long long g_cross_checked = 0;
unsigned long long g_unread = 0;
unsigned long long g_crls_passed_over = 0;
unsigned long long g_signer_named_loosely = 0;
unsigned long long g_outer_algorithm = 0;

// Some of the inputs the library accepted, for the mutator to start from.
constexpr size_t kAcceptedKept = 64;
std::vector<verify::Bytes> g_accepted;

void keep_accepted(const uint8_t *data, size_t size) {
  if (g_accepted.size() < kAcceptedKept) {
    g_accepted.emplace_back(data, data + size);
  } else {
    g_accepted[g_inputs % kAcceptedKept].assign(data, data + size);
  }
}

void print_reach() {
  std::fprintf(stderr,
               "fuzz_sigil_verify: %llu of %llu inputs cross-checked with OpenSSL; of them %llu unread there, %llu "
               "with the signer named loosely, %llu agreed without the signature's CRLs, %llu with the TBS's "
               "algorithms\n",
               g_cross_checked, g_inputs, g_unread, g_signer_named_loosely, g_crls_passed_over, g_outer_algorithm);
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
  static const bool counted = std::atexit(print_reach) == 0;
  (void)counted;
  g_inputs++;
  if (got.rc == 0 && got.result == 1 && split != 0) {
    g_cross_checked++;
    keep_accepted(data, size);
    unsigned long why = 0;
    const int64_t genTime = verify::openssl_gentime(signature);
    if (genTime != 0 && verify::openssl_cms_verify(trust(), signature, content, genTime, &why)) return 0;
    const verify::Bytes octets = token_content_as_octets(signature);
    const int64_t octetsTime = octets.empty() ? 0 : verify::openssl_gentime(octets);
    if (octetsTime != 0 && verify::openssl_cms_verify(trust(), octets, content, octetsTime, &why)) return 0;
    if ((genTime == 0 && octetsTime == 0) || ERR_GET_LIB(why) == ERR_LIB_ASN1) {
      g_unread++;
      return 0;
    }
    // The signer's identifier is not signed: the library matches its
    // issuer by the first attribute of each RDN, OpenSSL by the whole name.
    if (ERR_GET_LIB(why) == ERR_LIB_CMS && ERR_GET_REASON(why) == CMS_R_SIGNER_CERTIFICATE_NOT_FOUND) {
      g_signer_named_loosely++;
      return 0;
    }
    // A CRL carried in the signature that does not verify is passed over
    // here; OpenSSL refuses the signature for it. Without them the two must
    // agree (the trusted CRLs still cover every issuer).
    const verify::Bytes &read = octetsTime != 0 ? octets : signature;
    const int64_t readTime = octetsTime != 0 ? octetsTime : genTime;
    const verify::Bytes bare = sigil_fuzz::without_crls(read);
    unsigned long bare_why = 0;
    if (!bare.empty() && verify::openssl_cms_verify(trust(), bare, content, readTime, &bare_why)) {
      g_crls_passed_over++;
      return 0;
    }
    // The library checks a certificate's or CRL's signature by the algorithm
    // of its outer field and reads no parameters but PSS ones; OpenSSL wants
    // them as the TBS says. Open: the TBS's field is not decoded, so the two
    // are not compared.
    const verify::Bytes consistent = sigil_fuzz::with_tbs_algorithms(bare.empty() ? read : bare);
    if (!consistent.empty() && verify::openssl_cms_verify(trust(), consistent, content, readTime)) {
      g_outer_algorithm++;
      return 0;
    }
    print_reach();  // the abort skips the exit's count
    std::fprintf(stderr, "OpenSSL: %s\n", ERR_error_string(why, nullptr));
    if (!bare.empty())
      std::fprintf(stderr, "OpenSSL without the carried CRLs: %s\n", ERR_error_string(bare_why, nullptr));
    sigil_fuzz::fail("verified here, refused by OpenSSL");
  }
  return 0;
}

extern "C" size_t LLVMFuzzerMutate(uint8_t *data, size_t size, size_t max_size);

// Three of four mutations change one DER node of the signature and keep the
// rest (the content after it included) as it was; the fourth is libFuzzer's
// own, over the whole input. Half the node changes start from an input the
// library accepted instead: one change away from an accepted signature is
// where the two verifiers can disagree, and the corpus fills with refused
// inputs that no single change makes acceptable.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t max_size, unsigned int seed) {
  std::minstd_rand random(seed);
  if (random() % 4 != 0) {
    sigil_fuzz::Bytes input(data, data + size);
    if (!g_accepted.empty() && random() % 2 == 0) input = g_accepted[random() % g_accepted.size()];
    const sigil_fuzz::Bytes mutated = sigil_fuzz::mutate_der(input, random, LLVMFuzzerMutate);
    if (!mutated.empty() && mutated.size() <= max_size) {
      std::memcpy(data, mutated.data(), mutated.size());
      return mutated.size();
    }
  }
  return LLVMFuzzerMutate(data, size, max_size);
}
