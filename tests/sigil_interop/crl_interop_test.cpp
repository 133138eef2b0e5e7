// Every CRL of the fixture set, decoded by Sigil and by OpenSSL, field by field.
#include <openssl/x509v3.h>

#include "sigil/pki/crl.h"
#include "tests/sigil_interop/sigil_fixture.h"

namespace interop {
namespace {

// Each CRL fixture is decoded by Sigil and by OpenSSL, and the test compares the header, times,
// revoked entries, extensions and signature, leaving the issuing distribution point to a helper.
// Sigil's object points into the DER vector, which therefore has to live until the object is
// released. A separate test uses OpenSSL alone to pin dates and entry counts of the fixtures, so
// that the two decoders are not merely agreeing on unsuitable input.
class CrlInterop : public SigilHeapParamTest<std::string> {};

void expect_idp_equal(const SigilIdp &idp, X509_CRL *c) {
  // The call returns a newly allocated object, freed at the end of this function, or null when the
  // CRL has no such extension.
  auto *ossl =
      static_cast<ISSUING_DIST_POINT *>(X509_CRL_get_ext_d2i(c, NID_issuing_distribution_point, nullptr, nullptr));
  if (ossl == nullptr) {
    EXPECT_EQ(idp.distributionPoint.data, nullptr);
    EXPECT_EQ(idp.onlyContainsUserCerts, 0u);
    return;
  }
  EXPECT_NE(idp.distributionPoint.data, nullptr);
  // OpenSSL stores a DER TRUE as 255 and Sigil reports 1, so each flag is reduced to 0 or 1 before
  // comparing.
  EXPECT_EQ(idp.onlyContainsUserCerts, ossl->onlyuser ? 1u : 0u);
  EXPECT_EQ(idp.onlyContainsCACerts, ossl->onlyCA ? 1u : 0u);
  EXPECT_EQ(idp.indirectCRL, ossl->indirectCRL ? 1u : 0u);
  EXPECT_EQ(idp.onlyContainsAttributeCerts, ossl->onlyattr ? 1u : 0u);
  EXPECT_EQ(view_bytes(idp.onlySomeReasons), str_bytes(ossl->onlysomereasons));
  ISSUING_DIST_POINT_free(ossl);
}

TEST_P(CrlInterop, EveryFieldAgreesWithOpenSsl) {
  const Bytes der = sigil_host::pki_fixture(GetParam());
  CrlPtr ossl = d2i_crl(der);
  ASSERT_TRUE(ossl);
  X509_CRL *c = ossl.get();
  SigilCrl *crl = nullptr;
  uint32_t used = 0;
  ASSERT_EQ(InternalNewCrlFromDer(der.data(), static_cast<uint32_t>(der.size()), &crl, &used), 0u);

  EXPECT_EQ(used, der.size());
  // Equal pointers, not just equal bytes, show that the CRL is decoded in place.
  EXPECT_EQ(crl->derStart, der.data());
  EXPECT_EQ(crl->derLength, der.size());
  // A new CRL starts with one reference, which the release at the end gives back.
  EXPECT_EQ(crl->refCount, 1);
  // OpenSSL encodes the signed part afresh, so the match shows that Sigil's view covers that whole
  // element, header included.
  EXPECT_EQ(view_bytes(crl->tbsRaw), der_of(c, i2d_re_X509_CRL_tbs));

  // Both sides hold the encoded number, which is 1 for a version 2 CRL.
  EXPECT_EQ(crl->tbs.version, static_cast<uint32_t>(X509_CRL_get_version(c)));
  EXPECT_EQ(name_of(crl->tbs.issuer), interop::name_of(X509_CRL_get_issuer(c)));
  // The tags are compared as well as the seconds, since UTCTime (23) and GeneralizedTime (24) can
  // express the same moment.
  EXPECT_EQ(crl->tbs.thisUpdate.tag, time_tag(X509_CRL_get0_lastUpdate(c)));
  EXPECT_EQ(crl->tbs.nextUpdate.tag, time_tag(X509_CRL_get0_nextUpdate(c)));
  EXPECT_EQ(sigil_seconds(crl->tbs.thisUpdate), time_seconds(X509_CRL_get0_lastUpdate(c)));
  EXPECT_EQ(sigil_seconds(crl->tbs.nextUpdate), time_seconds(X509_CRL_get0_nextUpdate(c)));

  STACK_OF(X509_REVOKED) *revoked = X509_CRL_get_REVOKED(c);
  // Fatal on a mismatch, because the loop reads both lists with one index.
  ASSERT_EQ(crl->tbs.revoked.count, stack_count(revoked));
  for (uint32_t i = 0; i < crl->tbs.revoked.count; ++i) {
    const X509_REVOKED *r = sk_X509_REVOKED_value(revoked, static_cast<int>(i));
    const SigilRevokedEntry &e = crl->tbs.revoked.entry[i];
    EXPECT_EQ(view_bytes(e.serialNumber), str_bytes(X509_REVOKED_get0_serialNumber(r))) << i;
    EXPECT_EQ(sigil_seconds(e.revocationDate), time_seconds(X509_REVOKED_get0_revocationDate(r))) << i;
    EXPECT_EQ(e.reason, revoked_reason(r)) << i;
  }
  EXPECT_EQ(crl->tbs.extensions.crlNumber, crl_number(c));
  expect_idp_equal(crl->tbs.extensions.idp, c);

  const ASN1_BIT_STRING *sig = nullptr;
  const X509_ALGOR *sig_alg = nullptr;
  // Both pointers are borrowed from the CRL and stay valid only as long as ossl does.
  X509_CRL_get0_signature(c, &sig, &sig_alg);
  expect_alg_equal(crl->signatureAlgorithm, sig_alg);
  EXPECT_EQ(view_bytes(crl->signatureValue), str_bytes(sig));

  InternalCrlRelease(crl);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CrlInterop,
                         ::testing::Values("crls/root.der", "crls/int.der", "crls/crl-20.der", "crls/crl-idp.der",
                                           "crls/ecroot.der"),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                           return fixture_test_name(info.param);
                         });

// The dates and entries the fixtures were made with.
TEST(CrlFixtureFacts, DatesAndEntriesAreTheOnesTheScriptAskedFor) {
  CrlPtr root = d2i_crl(sigil_host::pki_fixture("crls/root.der"));
  ASSERT_TRUE(root);
  EXPECT_EQ(time_seconds(X509_CRL_get0_lastUpdate(root.get())), 1735689600);  // 2025-01-01
  // UTCTime has a two-digit year, and 55 would mean 1955, so a date in 2055 needs tag 24.
  EXPECT_EQ(time_tag(X509_CRL_get0_nextUpdate(root.get())), 24u);             // 2055: GeneralizedTime
  CrlPtr inter = d2i_crl(sigil_host::pki_fixture("crls/int.der"));
  ASSERT_TRUE(inter);
  // A missing revoked list would count as -1 here, so it cannot pass for an empty one.
  EXPECT_EQ(sk_X509_REVOKED_num(X509_CRL_get_REVOKED(inter.get())), 3);
  CrlPtr twenty = d2i_crl(sigil_host::pki_fixture("crls/crl-20.der"));
  CrlPtr twentyone = d2i_crl(sigil_host::pki_fixture("crls/crl-21.der"));
  ASSERT_TRUE(twenty && twentyone);
  EXPECT_EQ(sk_X509_REVOKED_num(X509_CRL_get_REVOKED(twenty.get())), 20);
  EXPECT_EQ(sk_X509_REVOKED_num(X509_CRL_get_REVOKED(twentyone.get())), 21);
}

}  // namespace
}  // namespace interop
