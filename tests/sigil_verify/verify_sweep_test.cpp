// Allocation-failure sweep over whole verifications: for every N the Nth
// allocation fails (second pass: every one after it too); the verification
// must end without a crash and give back every block. (A failing log entry
// still prints, so some failures end in a verified signature.)
#include <gtest/gtest.h>

#include "sigil/result.h"
#include "tests/sigil_host/host_platform.h"
#include "tests/sigil_verify/verify_session.h"

namespace verify {
namespace {

struct SweepCase {
  const char *name;
  const char *signature;
  bool ec;
  bool failFromThenOn;
};

class VerifySweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(VerifySweep, EveryFailureIsClean) {
  const SweepCase &c = GetParam();
  const Bytes signature = sigil_host::pki_fixture(c.signature);
  const Bytes content = fixture_content();
  const Trust trust = c.ec ? ec_trust() : rsa_trust();
  sigil_host::log_keep(false);
  for (uint64_t n = 1; n < 100000; ++n) {
    const uint64_t before = sigil_host::heap_outstanding();
    sigil_host::heap_reset();
    sigil_host::heap_fail_nth(n);
    sigil_host::heap_fail_from_then_on(c.failFromThenOn);
    const Outcome got = run_verification(trust, signature, content);
    const bool hit = sigil_host::heap_failure_hit();
    sigil_host::heap_reset();
    ASSERT_EQ(sigil_host::heap_outstanding(), before) << "allocation " << n << " failing leaked blocks";
    if (!hit) {
      EXPECT_EQ(got.rc, 0u) << "no allocation failed, yet the verification failed at " << got.step;
      EXPECT_EQ(got.result, 1u);
      EXPECT_GT(n, 10u);
      sigil_host::log_keep(true);
      return;
    }
  }
  sigil_host::log_keep(true);
  FAIL() << "the sweep did not end";
}

const SweepCase kSweeps[] = {
    {"SignedAttrs", "cms/sig-attr.der", false, false},
    {"SignedAttrsHeapStaysEmpty", "cms/sig-attr.der", false, true},
    {"NoSignedAttrs", "cms/sig-noattr.der", false, false},
    {"Ecdsa", "cms/sig-ec.der", true, false},
    {"PemSignature", "cms/sig-attr.pem", false, false},
};

INSTANTIATE_TEST_SUITE_P(Whole, VerifySweep, ::testing::ValuesIn(kSweeps),
                         [](const ::testing::TestParamInfo<SweepCase> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace verify
