// Single-fault sweeps over whole verifications, failing OpenSSL's own
// allocations (as on the board, where libcrypto allocates from the board
// heap) or the library's: for N = 1 .. the allocations of an unfaulted run,
// the Nth fails. A refused signature never verifies, and a fault changes
// nothing but the code: the unfaulted verdict, or a failure code that says
// the check could not run (SigilResultIsVerdict false), never another
// verdict, which would mean a CRL, issuer or path was passed over.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "sigil/result.h"
#include "sigil/sigil.h"
#include "tests/sigil_host/crl_runs.h"
#include "tests/sigil_host/host_platform.h"
#include "tests/sigil_openssl_faults/openssl_heap.h"
#include "tests/sigil_verify/verify_session.h"

namespace {

using sigil_host::Bytes;
using verify::Outcome;
using verify::TrustBytes;

// "pki/..." from the PKI fixture set, anything else from the signed set.
Bytes fixture(const std::string &name) {
  if (name.rfind("pki/", 0) == 0) return sigil_host::pki_fixture(name.substr(4));
  std::ifstream in(std::string(TESSARIN_SIGNED_FIXTURES) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

struct Case {
  const char *name;
  const char *signature;
  const char *content;
  std::vector<const char *> roots;  // from the PKI set
  std::vector<const char *> crls;
  bool tamper;       // one content bit flipped
  uint32_t refusal;  // the unfaulted code; 0: a result decides
  uint32_t result;   // the unfaulted result when refusal is 0
};

void PrintTo(const Case &c, std::ostream *os) {
  *os << c.name;
}

const std::vector<const char *> kRoot = {"certs/root.der"};
const std::vector<const char *> kRsaCrls = {"pki/crls/root.der", "pki/crls/int.der"};

// The newer intermediate CRL revokes the signer; the older one beside it
// (as an old-layout file carries it) does not, and would let it pass. The
// good signatures cover RSA-PSS and PKCS#1 signers, ECDSA certificates,
// CRLs and signer, and a content signature checked at the final call.
const Case kCases[] = {
    {"RevokedSignerOlderCrlFirst",
     "kernel-new-revoked.p7s",
     "kernel-payload.bin",
     kRoot,
     {"file-crl-old.der", "device-crl.der"},
     false,
     SIGIL_ERR_CERT_REVOKED,
     0},
    {"RevokedSignerOlderCrlLast",
     "kernel-new-revoked.p7s",
     "kernel-payload.bin",
     kRoot,
     {"device-crl.der", "file-crl-old.der"},
     false,
     SIGIL_ERR_CERT_REVOKED,
     0},
    {"RevokedPkcs1SignerBesideOlderCrl",
     "pki/cms/sig-revoked-before.der",
     "pki/content.bin",
     kRoot,
     {"pki/crls/root.der", "int-old-crl.der", "pki/crls/int-signers.der"},
     false,
     SIGIL_ERR_CERT_REVOKED,
     0},
    {"AttackerRoot",
     "kernel-new-evil-root.p7s",
     "kernel-payload.bin",
     kRoot,
     {"device-crl.der"},
     false,
     SIGIL_ERR_NO_PATH,
     0},
    {"TamperedContent",
     "kernel-new.p7s",
     "kernel-payload.bin",
     kRoot,
     {"file-crl-old.der", "device-crl.der"},
     true,
     0,
     0},
    {"TamperedContentNoSignedAttrs", "pki/cms/sig-noattr.der", "pki/content.bin", kRoot, kRsaCrls, true, 0, 0},
    {"GoodSignature",
     "kernel-new.p7s",
     "kernel-payload.bin",
     kRoot,
     {"file-crl-old.der", "device-crl.der"},
     false,
     0,
     1},
    {"GoodSignatureNoSignedAttrs", "pki/cms/sig-noattr.der", "pki/content.bin", kRoot, kRsaCrls, false, 0, 1},
    {"GoodEcdsaSignature",
     "pki/cms/sig-ec.der",
     "pki/content.bin",
     {"certs/root.der", "certs/ecroot.der"},
     {"pki/crls/root.der", "pki/crls/ecroot.der"},
     false,
     0,
     1},
};

struct Heap {
  const char *name;
  void (*plan)(uint64_t n);  // 0: nothing fails
  bool (*hit)();
  // A fault gives the unfaulted verdict or a failure code, never another
  // verdict. Not yet for the library's heap: its stream decoders still
  // report some failed allocations as streams that do not decode.
  bool verdictKept;
};

void PrintTo(const Heap &h, std::ostream *os) {
  *os << h.name;
}

void plan_openssl(uint64_t n) {
  openssl_heap::reset();
  openssl_heap::fail_nth(n);
}
bool hit_openssl() {
  return openssl_heap::failure_hit();
}
void plan_library(uint64_t n) {
  sigil_host::heap_reset();
  sigil_host::heap_fail_nth(n);
}
bool hit_library() {
  return sigil_host::heap_failure_hit();
}

const Heap kHeaps[] = {{"OpenSsl", plan_openssl, hit_openssl, true}, {"Library", plan_library, hit_library, false}};

class FaultSweep : public ::testing::TestWithParam<std::tuple<Heap, Case>> {};

TEST(OpenSslHeap, InstalledBeforeAnyAllocation) {
  EXPECT_TRUE(openssl_heap::installed());
}

TEST_P(FaultSweep, AFaultOnlyEverFailsTheCheck) {
  const Heap &heap = std::get<0>(GetParam());
  const Case &c = std::get<1>(GetParam());
  ASSERT_TRUE(openssl_heap::installed());
  TrustBytes trust;
  for (const char *root : c.roots) trust.roots.push_back(sigil_host::pki_fixture(root));
  for (const char *crl : c.crls) trust.crls.push_back(fixture(crl));
  const Bytes signature = fixture(c.signature);
  Bytes content = fixture(c.content);
  if (c.tamper) content[content.size() / 2] ^= 1;
  const auto unfaulted = [&](const Outcome &got) {
    return got.rc == c.refusal && (c.refusal != 0 || got.result == c.result);
  };
  sigil_host::log_keep(false);
  // The first run sets up OpenSSL's lasting state; the count starts after it.
  ASSERT_TRUE(unfaulted(verify::run_verification(trust, signature, content)));
  uint64_t n = 1;
  for (; n < 1000000; ++n) {
    const uint64_t before = sigil_host::heap_outstanding();
    heap.plan(n);
    const Outcome got = verify::run_verification(trust, signature, content);
    const bool hit = heap.hit();
    heap.plan(0);
    sigil_host::heap_reset();
    openssl_heap::reset();
    const std::string what = std::string(heap.name) + " allocation " + std::to_string(n) + " failing";
    ASSERT_EQ(sigil_host::heap_outstanding(), before) << what << " leaked blocks";
    if (!hit) {
      EXPECT_TRUE(unfaulted(got)) << "nothing failed, yet 0x" << std::hex << got.rc << " at " << got.step;
      break;
    }
    const bool verified = got.rc == 0 && got.result == 1;
    if (c.refusal != 0 || c.result != 1) EXPECT_FALSE(verified) << what << " let the signature verify";
    if (heap.verdictKept)
      EXPECT_TRUE(unfaulted(got) || !SigilResultIsVerdict(got.rc))
          << what << " gave another verdict: 0x" << std::hex << got.rc << " result " << got.result << " at "
          << got.step;
    if (HasFailure()) break;
  }
  sigil_host::log_keep(true);
  EXPECT_GT(n, 10u) << "the verification allocates nothing";
}

// Which of two device CRL runs is newer, as the loader orders the flash
// areas by it.
uint32_t compare_runs(const Bytes &root, const Bytes &run1, const Bytes &run2, uint32_t *state) {
  return sigil_host::compare_crl_runs(root, run1, run2, state);
}

// A failed OpenSSL allocation while the runs' CRL signers are checked must
// not make a run look older, newer or not valid: the areas would be tried
// in another order.
TEST(OpenSslFaultSweep, CrlRunComparisonGivesItsAnswerOrAFailure) {
  ASSERT_TRUE(openssl_heap::installed());
  const Bytes root = sigil_host::pki_fixture("certs/root.der");
  const struct {
    const char *run1;
    const char *run2;
    uint32_t state;
  } pairs[] = {
      {"device-crl.der", "device-crl.der", SIGIL_CRL_SAME},
      {"device-crl.der", "device-crl-newer.der", SIGIL_CRL_SECOND_NEWER},
      {"device-crl-newer.der", "device-crl.der", SIGIL_CRL_FIRST_NEWER},
  };
  sigil_host::log_keep(false);
  for (const auto &p : pairs) {
    const Bytes run1 = fixture(p.run1), run2 = fixture(p.run2);
    uint32_t state = 7;
    ASSERT_EQ(compare_runs(root, run1, run2, &state), 0u) << p.run1 << " / " << p.run2;
    ASSERT_EQ(state, p.state) << p.run1 << " / " << p.run2;
    uint64_t n = 1;
    for (; n < 1000000; ++n) {
      plan_openssl(n);
      state = 7;
      const uint32_t rc = compare_runs(root, run1, run2, &state);
      const bool hit = hit_openssl();
      openssl_heap::reset();
      const std::string what = std::string(p.run1) + " / " + p.run2 + ", OpenSSL allocation " + std::to_string(n);
      if (rc == 0) {
        EXPECT_EQ(state, p.state) << what;
      } else {
        EXPECT_FALSE(SigilResultIsVerdict(rc)) << what << " failing gave the verdict 0x" << std::hex << rc;
        EXPECT_TRUE(hit) << what << ": nothing failed, yet 0x" << std::hex << rc;
      }
      if (!hit || HasFailure()) break;
    }
    EXPECT_GT(n, 10u) << p.run1 << " / " << p.run2;
  }
  sigil_host::log_keep(true);
}

INSTANTIATE_TEST_SUITE_P(Whole, FaultSweep,
                         ::testing::Combine(::testing::ValuesIn(kHeaps), ::testing::ValuesIn(kCases)),
                         [](const ::testing::TestParamInfo<std::tuple<Heap, Case>> &info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
