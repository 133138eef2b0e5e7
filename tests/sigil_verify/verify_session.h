// One whole verification through the public calls, as the loader runs it:
// create, add roots, add CRL streams, begin, update in pieces, final, destroy.
#ifndef TESSARIN_TESTS_SIGIL_VERIFY_VERIFY_SESSION_H
#define TESSARIN_TESTS_SIGIL_VERIFY_VERIFY_SESSION_H

#include <cstdint>
#include <string>
#include <vector>

#include "tests/sigil_host/pki_fixtures.h"

namespace verify {

using sigil_host::Bytes;

struct Trust {
  std::vector<std::string> roots;   // fixture paths, each added with SigilVerifyAddCert
  std::vector<std::string> crls;    // fixture paths, each added with SigilVerifyAddCrl
  std::vector<std::string> extras;  // non-root certificates added with SigilVerifyAddCert before begin
};

// The same, as the bytes themselves.
struct TrustBytes {
  std::vector<Bytes> roots;
  std::vector<Bytes> crls;
  std::vector<Bytes> extras;
  bool crlsFirst = false;  // the CRL streams before the roots, as the loader adds them
};

struct Outcome {
  uint32_t rc = 0;      // the first failing call's code, else 0
  uint32_t result = 0;  // final's result when every call succeeded
  std::string step;     // the failing call
};

// Runs the verification; content goes to update in pieces of `piece` bytes.
Outcome run_verification(const Trust &trust, const Bytes &signature, const Bytes &content, size_t piece = 4096);
Outcome run_verification(const TrustBytes &trust, const Bytes &signature, const Bytes &content, size_t piece = 4096);

// The fixtures concatenated, as one stream.
Bytes concat_fixtures(const std::vector<std::string> &files);
// The fixtures as armoured text, each labelled as a CRL when its path names one.
Bytes pem_fixtures(const std::vector<std::string> &files);

// The fixture content and the RSA/EC trust of the fixture set.
Bytes fixture_content();
Trust rsa_trust();
Trust ec_trust();

}  // namespace verify

#endif
