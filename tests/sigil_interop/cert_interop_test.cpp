// Every certificate of the fixture set, decoded by Sigil and by OpenSSL,
// field by field.
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include "sigil/pki/cert.h"
#include "tests/sigil_interop/sigil_fixture.h"

namespace interop {
namespace {

// The parameter is a certificate's path below the fixture directory.
class CertInterop : public SigilHeapParamTest<std::string> {};

// Compares the algorithm, then the key in the form its kind calls for: modulus and exponent for
// RSA and RSA-PSS, the raw key bits for the rest. Each branch also checks that the other form was
// left null. A failing ASSERT leaves only this function, and the calling test goes on.
void expect_public_key_equal(const SigilPubKeyInfo &spki, X509 *x) {
  X509_PUBKEY *pub = X509_get_X509_PUBKEY(x);
  X509_ALGOR *alg = nullptr;
  X509_PUBKEY_get0_param(nullptr, nullptr, nullptr, &alg, pub);
  expect_alg_equal(spki.algorithm, alg);
  EVP_PKEY *key = X509_get0_pubkey(x);
  ASSERT_NE(key, nullptr);
  if (EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA || EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA_PSS) {
    BIGNUM *n = nullptr, *e = nullptr;
    // Starting from null makes OpenSSL allocate both numbers, so they are freed below.
    ASSERT_TRUE(EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n));
    ASSERT_TRUE(EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &e));
    // bn_bytes has no leading zero, so the view must leave out the zero octet that DER puts before
    // a modulus whose top bit is set.
    EXPECT_EQ(view_bytes(spki.rsaKey.modulus), bn_bytes(n));
    EXPECT_EQ(view_bytes(spki.rsaKey.publicExponent), bn_bytes(e));
    EXPECT_EQ(spki.keyBits.data, nullptr);
    BN_free(n);
    BN_free(e);
  } else {
    const unsigned char *point = nullptr;
    int point_len = 0;
    ASSERT_TRUE(X509_PUBKEY_get0_param(nullptr, &point, &point_len, nullptr, pub));
    // OpenSSL's length leaves out the BIT STRING's unused-bits octet, so keyBits must start at the
    // key itself.
    EXPECT_EQ(view_bytes(spki.keyBits), Bytes(point, point + point_len));
    EXPECT_EQ(spki.rsaKey.modulus.data, nullptr);
  }
}

TEST_P(CertInterop, EveryFieldAgreesWithOpenSsl) {
  const Bytes der = sigil_host::pki_fixture(GetParam());
  X509Ptr ossl = d2i_cert(der);
  ASSERT_TRUE(ossl);
  SigilCert *cert = nullptr;
  uint32_t used = 0;
  ASSERT_EQ(InternalNewCertFromDer(der.data(), static_cast<uint32_t>(der.size()), &cert, &used), 0u);
  X509 *x = ossl.get();

  EXPECT_EQ(used, der.size());
  // The record points into der instead of holding a copy, so der must outlive cert.
  EXPECT_EQ(cert->derStart, der.data());
  EXPECT_EQ(cert->derLength, der.size());
  EXPECT_EQ(cert->refCount, 1);
  EXPECT_EQ(cert->issuerLink, nullptr);

  // OpenSSL encodes the signed part anew, header included, so tbsRaw must cover the tag and length
  // as well as the content.
  Bytes tbs = der_of(x, i2d_re_X509_tbs);
  EXPECT_EQ(view_bytes(cert->tbsRaw), tbs);
  // Only the magnitude is compared: a serial stored as 00 9A must appear as 9A.
  EXPECT_EQ(view_bytes(cert->tbs.serialNumber), str_bytes(X509_get0_serialNumber(x)));
  EXPECT_EQ(name_of(cert->tbs.issuer), interop::name_of(X509_get_issuer_name(x)));
  EXPECT_EQ(name_of(cert->tbs.subject), interop::name_of(X509_get_subject_name(x)));

  // The tag is checked apart from the seconds, since a UTCTime and a GeneralizedTime can name the
  // same instant.
  EXPECT_EQ(cert->tbs.validity.notBefore.tag, time_tag(X509_get0_notBefore(x)));
  EXPECT_EQ(cert->tbs.validity.notAfter.tag, time_tag(X509_get0_notAfter(x)));
  EXPECT_EQ(view_bytes(cert->tbs.validity.notBefore), str_bytes(X509_get0_notBefore(x)));
  EXPECT_EQ(sigil_seconds(cert->tbs.validity.notBefore), time_seconds(X509_get0_notBefore(x)));
  EXPECT_EQ(sigil_seconds(cert->tbs.validity.notAfter), time_seconds(X509_get0_notAfter(x)));

  EXPECT_EQ(cert->tbs.extensions.cA, cert_ca_flag(x));
  EXPECT_EQ(cert->tbs.extensions.keyUsage, cert_key_usage(x));
  EXPECT_EQ(cert->tbs.extensions.ekuFlags, cert_eku_flags(x));

  expect_public_key_equal(cert->tbs.subjectPublicKeyInfo, x);

  const ASN1_BIT_STRING *sig = nullptr;
  const X509_ALGOR *sig_alg = nullptr;
  X509_get0_signature(&sig, &sig_alg, x);
  expect_alg_equal(cert->signatureAlgorithm, sig_alg);
  EXPECT_EQ(view_bytes(cert->signatureValue), str_bytes(sig));

  // Drops the single reference counted above. The checks since the decode are EXPECTs or sit in
  // helpers; an ASSERT added directly between would return early and leave the certificate
  // unreleased.
  InternalCertRelease(cert);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CertInterop,
                         ::testing::Values("certs/root.der", "certs/int.der", "certs/tsa.der", "certs/signer.der",
                                           "certs/signer-revoked.der", "certs/release.der", "certs/eku-serverfirst.der",
                                           "certs/eku10.der", "certs/rdn10.der", "certs/rdnattr10.der",
                                           "certs/rsa4096.der", "certs/rsa4104.der", "certs/pss-signed.der",
                                           "certs/sha512-signed.der", "certs/ecroot.der", "certs/ecsigner.der"),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                           return fixture_test_name(info.param);
                         });

// The flags the fixtures were made with, independent of either decoder.
TEST(CertFixtureFacts, ExtensionsAreTheOnesTheScriptAskedFor) {
  // In key_usage, 0x06 is certificate signing (0x04) plus CRL signing (0x02), and 0x80 is digital
  // signature. The eku column uses the numbers of cert_eku_flags, where 0 means no purpose or an
  // unmapped first one.
  struct Case {
    const char *file;
    uint32_t ca, key_usage, eku;
  } cases[] = {
      {"certs/root.der", 1, 0x06, 0},        {"certs/int.der", 1, 0x06, 0},
      {"certs/signer.der", 0, 0x80, 0x8},    {"certs/tsa.der", 0, 0x80, 0x40},
      {"certs/release.der", 0, 0x80, 0x400}, {"certs/eku-serverfirst.der", 0, 0x80, 0},
  };
  // Checks the OpenSSL-side readers against fixed numbers. A mistake they shared with the library
  // would pass the field comparison but fail here.
  for (const Case &c : cases) {
    X509Ptr x = d2i_cert(sigil_host::pki_fixture(c.file));
    ASSERT_TRUE(x) << c.file;
    EXPECT_EQ(cert_ca_flag(x.get()), c.ca) << c.file;
    EXPECT_EQ(cert_key_usage(x.get()), c.key_usage) << c.file;
    EXPECT_EQ(cert_eku_flags(x.get()), c.eku) << c.file;
  }
}

}  // namespace
}  // namespace interop
