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

// The loader tries an older CRL only when a verification failed with a
// verdict (SigilResultIsVerdict): a failed allocation must never look like
// one. Whichever allocation fails, the first call that fails gives a code
// that is no verdict, or, where the whole run fails at that call anyway,
// that same verdict; a run that meets no failed call ends in the same result.
enum class Tamper { None, Content, Signature };

struct VerdictCase {
  const char *name;
  const char *signature;
  TrustBytes trust;
  Tamper tamper;
  uint32_t rc;      // the unfaulted run's code
  uint32_t result;  // and final's result
};

void PrintTo(const VerdictCase &c, std::ostream *os) {
  *os << c.name;
}

class NoVerdictFromMemory : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(NoVerdictFromMemory, FirstFailingCallIsNoVerdict) {
  const VerdictCase &c = GetParam();
  Bytes signature = sigil_host::pki_fixture(c.signature);
  Bytes content = fixture_content();
  if (c.tamper == Tamper::Content) content[content.size() / 2] ^= 0x01;
  // The last byte belongs to the signer's signature value or its token.
  if (c.tamper == Tamper::Signature) signature[signature.size() - 1] ^= 0x01;
  sigil_host::log_keep(false);
  sigil_host::heap_reset();
  const Outcome base = run_verification(c.trust, signature, content);
  const uint64_t total = sigil_host::heap_allocations();
  ASSERT_EQ(base.rc, c.rc) << base.step;
  ASSERT_EQ(base.result, c.result);
  EXPECT_GT(total, 1u);
  for (uint64_t n = 1; n <= total; ++n) {
    const uint64_t before = sigil_host::heap_outstanding();
    sigil_host::heap_reset();
    sigil_host::heap_fail_nth(n);
    const Outcome got = run_verification(c.trust, signature, content);
    sigil_host::heap_reset();
    ASSERT_EQ(sigil_host::heap_outstanding(), before) << "allocation " << n << " failing leaked blocks";
    if (got.rc == 0) {
      // Only a log entry went without memory.
      EXPECT_EQ(base.rc, 0u) << "allocation " << n;
      EXPECT_EQ(got.result, base.result) << "allocation " << n;
      continue;
    }
    if (got.step == base.step && got.rc == base.rc) continue;
    EXPECT_FALSE(SigilResultIsVerdict(got.rc))
        << "allocation " << n << " failing: " << got.step << " gave the verdict 0x" << std::hex << got.rc
        << " (unfaulted: " << (base.rc == 0 ? "success" : base.step) << " 0x" << base.rc << ")";
  }
  sigil_host::log_keep(true);
}

Bytes fx(const char *file) {
  return sigil_host::pki_fixture(file);
}

const Bytes kRoot = fx("certs/root.der");
// A CRL stream as the loader's flash holds it: the root's CRL, the
// intermediate's, the path CA's, and their issuers.
const Bytes kDeviceRun =
    concat_fixtures({"paths/crl-root.der", "crls/int.der", "paths/crl-ca.der", "certs/int.der", "paths/ca.der"});
const Bytes kRunWithIssuer = concat_fixtures({"crls/root.der", "crls/int.der", "certs/int.der"});
const Bytes kPemRun = pem_fixtures({"crls/root.der", "crls/int.der", "certs/int.der"});
const Bytes kRevokingRun = concat_fixtures({"crls/root.der", "crls/int-signers.der", "certs/int.der"});
const Bytes kPemRoots = pem_fixtures({"certs/root.der", "certs/int.der"});

// CRL streams first, then the roots, as the loader adds them.
TrustBytes loader_order(std::vector<Bytes> roots, std::vector<Bytes> crls) {
  return TrustBytes{std::move(roots), std::move(crls), {}, true};
}

const VerdictCase kVerdictCases[] = {
    {"Good", "cms/sig-attr.der", loader_order({kRoot}, {fx("crls/root.der"), fx("crls/int.der")}), Tamper::None, 0, 1},
    {"GoodRootsFirst", "cms/sig-attr.der", {{kRoot}, {kDeviceRun}, {}, false}, Tamper::None, 0, 1},
    {"GoodDeviceRun", "cms/sig-attr.der", loader_order({kRoot}, {kDeviceRun}), Tamper::None, 0, 1},
    {"GoodPemRunPemRoots", "cms/sig-attr.der", loader_order({kPemRoots}, {kPemRun}), Tamper::None, 0, 1},
    {"GoodPemSignature", "cms/sig-attr.pem", loader_order({kRoot}, {kRunWithIssuer}), Tamper::None, 0, 1},
    {"GoodNoSignedAttrs", "cms/sig-noattr.der", loader_order({kRoot}, {kRunWithIssuer}), Tamper::None, 0, 1},
    {"GoodEcdsa", "cms/sig-ec.der",
     loader_order({kRoot, fx("certs/ecroot.der")}, {fx("crls/root.der"), fx("crls/ecroot.der")}), Tamper::None, 0, 1},
    {"GoodPss", "cms/sig-pss.der", loader_order({kRoot}, {kDeviceRun}), Tamper::None, 0, 1},
    {"GoodCrlsInsideTheSignature", "cms/sig-crls.der", loader_order({kRoot}, {}), Tamper::None, 0, 1},
    {"RevokedSigner", "cms/sig-revoked-before.der", loader_order({kRoot}, {kRevokingRun}), Tamper::None,
     SIGIL_ERR_CERT_REVOKED, 0},
    {"RevokedSignerPemRun", "cms/sig-revoked-before.der",
     loader_order({kRoot}, {pem_fixtures({"crls/root.der", "crls/int-signers.der", "certs/int.der"})}), Tamper::None,
     SIGIL_ERR_CERT_REVOKED, 0},
    {"CrlRunWithoutCrl", "cms/sig-attr.der",
     loader_order({kRoot}, {concat_fixtures({"certs/int.der", "paths/ca.der"})}), Tamper::None, SIGIL_ERR_CRL_DECODE,
     0},
    {"ContentChanged", "cms/sig-attr.der", loader_order({kRoot}, {kDeviceRun}), Tamper::Content, 0, 0},
    {"ContentChangedNoSignedAttrs", "cms/sig-noattr.der", loader_order({kRoot}, {kRunWithIssuer}), Tamper::Content, 0,
     0},
    {"SignatureChanged", "cms/sig-attr.der", loader_order({kRoot}, {kDeviceRun}), Tamper::Signature,
     SIGIL_ERR_SIG_VERIFY, 0},
};

INSTANTIATE_TEST_SUITE_P(Loader, NoVerdictFromMemory, ::testing::ValuesIn(kVerdictCases),
                         [](const ::testing::TestParamInfo<VerdictCase> &info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace verify
