// Every signer fixture verified end to end through the public calls, with
// the code and result the library must give, and OpenSSL's verdict on the
// same inputs. Where the row has no `differs` text the two must agree:
// accepted here exactly when OpenSSL's CMS and timestamp checks both pass.
#include <gtest/gtest.h>

#include "sigil/result.h"
#include "tests/sigil_host/host_platform.h"
#include "tests/sigil_verify/openssl_oracle.h"
#include "tests/sigil_verify/verify_session.h"

namespace verify {
namespace {

constexpr int64_t kGenTime = 1748779200;  // 2025-06-01 12:00:00 UTC, every token of the set

enum class Content { Fixture, OneByteChanged, Empty };

// One signature with the trust and content to judge it by, and the answers expected from both
// sides. Without a differs text, a row must itself be consistent: rc 0 with result 1 exactly when
// opensslCms and opensslTs are both true.
struct Case {
  // Becomes part of the GoogleTest name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char *name;
  const char *signature;
  Trust trust;
  Content content;
  uint32_t rc;          // the library's code
  // Rows that expect an error code list 0 here, and the test compares that too.
  uint32_t result;      // final's result when rc is 0
  bool opensslCms;      // openssl cms -verify at genTime
  bool opensslTs;       // openssl ts -verify at genTime
  const char *differs;  // why the library and OpenSSL differ, or nullptr
};

// Takes the trust by value, so a shared constant such as kRsa stays unchanged when a row swaps its
// CRLs; an empty list leaves the row without stored CRLs.
Trust with_crls(Trust t, std::vector<std::string> crls) {
  t.crls = std::move(crls);
  return t;
}
Trust with_extras(Trust t, std::vector<std::string> extras) {
  t.extras = std::move(extras);
  return t;
}

// These constants must stay above kCases: objects in one source file are initialised in order of
// definition, and the rows copy them.
const Trust kRsa = rsa_trust();
const Trust kEc = ec_trust();
// Replaces the intermediate's usual CRL with crls/int-signers.der, used by the two revoked-signer
// rows; the root's CRL stays because the whole chain is checked.
const Trust kRevocations = with_crls(rsa_trust(), {"crls/root.der", "crls/int-signers.der"});

// A changed content is no error code: the calls succeed with rc 0 and the refusal shows as result
// 0. Broken trust, a revoked signer or a bad timestamp gives a code instead. A differs text lifts
// only the demand that both sides agree; the row's four expected values are still checked one by
// one, so a change of behaviour on either side shows up.
const Case kCases[] = {
    // Accepted: every key size, digest and key kind.
    {"rsa2048_sha256", "cms/sig-attr.der", kRsa, Content::Fixture, 0, 1, true, true, nullptr},
    {"rsa2048_pem", "cms/sig-attr.pem", kRsa, Content::Fixture, 0, 1, true, true, nullptr},
    {"rsa2048_no_signed_attrs", "cms/sig-noattr.der", kRsa, Content::Fixture, 0, 1, true, true, nullptr},
    {"rsa2048_sha512", "cms/sig-sha512.der", kRsa, Content::Fixture, 0, 1, true, true, nullptr},
    {"rsa3072_sha384", "cms/sig-rsa3072-sha384.der", kRsa, Content::Fixture, 0, 1, true, true, nullptr},
    {"rsa3000_sha256", "cms/sig-rsa3000.der", kRsa, Content::Fixture, 0, 1, true, true, nullptr},
    {"rsa4096_sha512", "cms/sig-rsa4096-sha512.der", kRsa, Content::Fixture, 0, 1, true, true, nullptr},
    {"pss_sha256_salt32", "cms/sig-pss.der", kRsa, Content::Fixture, 0, 1, true, true, nullptr},
    {"pss_sha384_salt48", "cms/sig-pss-sha384.der", kRsa, Content::Fixture, 0, 1, true, true, nullptr},
    {"pss_sha256_mgf1_sha512", "cms/sig-pss-mgf1-sha512.der", kRsa, Content::Fixture, 0, 1, true, true, nullptr},
    {"ecdsa_p384_sha384", "cms/sig-ec.der", kEc, Content::Fixture, 0, 1, true, true, nullptr},
    {"ecdsa_p256_sha256", "cms/sig-ec256.der", kEc, Content::Fixture, 0, 1, true, true, nullptr},
    {"ecdsa_p521_sha512", "cms/sig-ec521.der", kEc, Content::Fixture, 0, 1, true, true, nullptr},
    {"ecdsa_brainpool256_sha256", "cms/sig-ecbp256.der", kEc, Content::Fixture, 0, 1, true, true, nullptr},
    {"crls_inside_the_signature", "cms/sig-crls.der", with_crls(kRsa, {}), Content::Fixture, 0, 1, true, false,
     "the TSA's CRL: OpenSSL's token check does not see the CRLs of the content signature"},
    {"imprint_sha384", "cms/sig-ts-sha384.der", kRsa, Content::Fixture, 0, 1, true, true, nullptr},
    // Judged at genTime, not now.
    {"signer_expired_since_gentime", "cms/sig-expired.der", kRsa, Content::Fixture, 0, 1, true, true, nullptr},
    {"signer_not_yet_valid_at_gentime", "cms/sig-notyet.der", kRsa, Content::Fixture, SIGIL_ERR_NOT_YET_VALID, 0, false,
     true, nullptr},
    {"signer_revoked_before_gentime", "cms/sig-revoked-before.der", kRevocations, Content::Fixture,
     SIGIL_ERR_CERT_REVOKED, 0, false, true, nullptr},
    {"signer_revoked_after_gentime", "cms/sig-revoked-after.der", kRevocations, Content::Fixture, 0, 1, false, true,
     "a leaf revoked after the timestamp stays valid here; OpenSSL ignores revocation dates"},
    // Content.
    {"content_changed", "cms/sig-attr.der", kRsa, Content::OneByteChanged, 0, 0, false, true, nullptr},
    {"content_changed_no_signed_attrs", "cms/sig-noattr.der", kRsa, Content::OneByteChanged, 0, 0, false, true,
     nullptr},
    {"content_changed_ecdsa", "cms/sig-ec.der", kEc, Content::OneByteChanged, 0, 0, false, true, nullptr},
    // Trust.
    {"no_crls", "cms/sig-attr.der", with_crls(kRsa, {}), Content::Fixture, SIGIL_ERR_NO_CRL, 0, false, false, nullptr},
    {"attacker_root_inside_the_cms", "cms/sig-evil-root.der", kRsa, Content::Fixture, SIGIL_ERR_NO_PATH, 0, false, true,
     nullptr},
    {"attacker_twin_of_the_signer", "cms/sig-evil-twin.der", kRsa, Content::Fixture, SIGIL_ERR_NO_PATH, 0, false, true,
     nullptr},
    {"attacker_twin_real_signer_stored", "cms/sig-evil-twin.der", with_extras(kRsa, {"certs/signer.der"}),
     Content::Fixture, SIGIL_ERR_SIG_VERIFY, 0, false, true, nullptr},
    {"signer_without_code_signing", "cms/sig-serverfirst.der", kRsa, Content::Fixture, SIGIL_ERR_USAGE, 0, true, true,
     "the signer must have the code-signing purpose here; OpenSSL checks with -purpose any"},
    // Timestamps.
    {"no_timestamp", "cms/sig-notoken.der", kRsa, Content::Fixture, SIGIL_ERR_PARAM, 0, true, false,
     "every signer needs a timestamp here; OpenSSL's CMS check does not look for one"},
    {"token_without_signer", "cms/sig-ts-nosigner.der", kRsa, Content::Fixture, SIGIL_ERR_TS_SIGNER_CERT, 0, true,
     false, nullptr},
    {"imprint_over_the_content", "cms/sig-ts-imprint-content.der", kRsa, Content::Fixture, SIGIL_ERR_TS_IMPRINT, 0,
     true, false, nullptr},
    {"imprint_sha1", "cms/sig-ts-sha1.der", kRsa, Content::Fixture, SIGIL_ERR_TS_HASH_ALG, 0, true, true,
     "only SHA-256/384/512 imprints are taken here; OpenSSL takes SHA-1"},
    {"gentime_with_fraction", "cms/sig-ts-fraction.der", kRsa, Content::Fixture, SIGIL_ERR_TIME_FORMAT, 0, true, true,
     "genTime must be exactly 15 characters here; OpenSSL takes fractions"},
};

// Runs each case between two readings of the outstanding heap blocks, so a verification that keeps
// memory fails its case even when its verdict is right. This covers the rows that end in an error
// as well, where the session stops halfway.
class VerifyOracle : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    sigil_host::heap_reset();
    sigil_host::log_clear();
    // Read last in the set-up, so that the baseline follows the heap reset and the log clearing.
    before_ = sigil_host::heap_outstanding();
  }
  void TearDown() override { EXPECT_EQ(sigil_host::heap_outstanding(), before_) << "blocks leaked"; }
  uint64_t before_ = 0;
};

// Changes one bit of one byte and keeps the length: 3000 bytes would change at offset 1000, where
// 0x41 becomes 0x61. The fixture must not be empty for this.
Bytes content_for(Content c) {
  Bytes content = fixture_content();
  if (c == Content::OneByteChanged) content[content.size() / 3] ^= 0x20;
  if (c == Content::Empty) content.clear();
  return content;
}

TEST_P(VerifyOracle, LibraryAndOpenSsl) {
  const Case &c = GetParam();
  const Bytes signature = sigil_host::pki_fixture(c.signature);
  const Bytes content = content_for(c.content);
  // Pieces of 1000 bytes are no multiple of the 64-byte or 128-byte SHA-2 blocks, so updates end
  // in the middle of a block (1000 = 15 * 64 + 40) and the hashing must carry the rest over.
  const Outcome got = run_verification(c.trust, signature, content, 1000);
  EXPECT_EQ(got.rc, c.rc) << std::hex << "0x" << got.rc << " at " << got.step;
  EXPECT_EQ(got.result, c.result);

  // OpenSSL reads the DER form.
  const Bytes der =
      std::string(c.signature).ends_with(".pem")
          ? sigil_host::pki_fixture(std::string(c.signature).replace(std::string(c.signature).size() - 4, 4, ".der"))
          : signature;
  // 0 means no time could be read, as in the row without a timestamp, so only a time that was
  // found is compared with the constant.
  const int64_t genTime = openssl_gentime(der);
  if (genTime != 0) EXPECT_EQ(genTime, kGenTime);
  // Both checks get the constant rather than the time just read, so a row without a token is still
  // judged at a sensible date.
  const bool cms = openssl_cms_verify(c.trust, der, content, kGenTime);
  const bool ts = openssl_ts_verify(c.trust, der, kGenTime);
  EXPECT_EQ(cms, c.opensslCms) << "openssl cms -verify";
  EXPECT_EQ(ts, c.opensslTs) << "openssl ts -verify";
  if (c.differs == nullptr) {
    // Acceptance needs both rc 0 and result 1. For content_changed the library gives rc 0 with
    // result 0, and OpenSSL fails the CMS check but passes the token: both sides come out false,
    // so they agree.
    EXPECT_EQ(got.rc == 0 && got.result == 1, cms && ts) << "the library and OpenSSL disagree";
  }
}

// Names each test after its row, so a failure points to the fixture instead of to an index.
INSTANTIATE_TEST_SUITE_P(Fixtures, VerifyOracle, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace verify
