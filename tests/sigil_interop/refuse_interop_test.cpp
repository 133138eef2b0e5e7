// The must-refuse fixtures: one step past a capacity of the templates, or a
// form the library does not take. OpenSSL reads each of them (so the fixture
// is sound); Sigil refuses it with the code its decoder gives.
#include <openssl/cms.h>

#include "sigil/asn1/decoder.h"
#include "sigil/asn1/templates.h"
#include "sigil/cms/bigint.h"
#include "sigil/cms/signature_decode.h"
#include "sigil/cms/signed_data.h"
#include "sigil/pki/cert.h"
#include "sigil/pki/crl.h"
#include "sigil/result.h"
#include "sigil/sigil.h"
#include "tests/sigil_interop/sigil_fixture.h"

namespace interop {
namespace {

enum class Kind { Cert, Crl, Cms };

struct RefuseCase {
  const char *file;
  Kind kind;
  uint32_t code;  // of InternalNewCertFromDer / InternalNewCrlFromDer / SigilPkcs7DecodeSigned
  const char *why;
};

class Refuse : public SigilHeapParamTest<RefuseCase> {};

uint32_t sigil_decode(const RefuseCase &c, const Bytes &der) {
  const auto len = static_cast<uint32_t>(der.size());
  uint32_t used = 0;
  switch (c.kind) {
    case Kind::Cert: {
      SigilCert *cert = nullptr;
      uint32_t rc = InternalNewCertFromDer(der.data(), len, &cert, &used);
      EXPECT_EQ(cert, nullptr);
      return rc;
    }
    case Kind::Crl: {
      SigilCrl *crl = nullptr;
      uint32_t rc = InternalNewCrlFromDer(der.data(), len, &crl, &used);
      EXPECT_EQ(crl, nullptr);
      return rc;
    }
    case Kind::Cms: {
      SigilPkcs7Signed *p = nullptr;
      uint32_t rc = SigilPkcs7DecodeSigned(der.data(), len, &p, &used);
      EXPECT_EQ(p, nullptr);
      return rc;
    }
  }
  return 0;
}

// The CMS decoder: PKCS7 knows no subjectKeyIdentifier signer.
bool cms_reads(const Bytes &der) {
  const unsigned char *p = der.data();
  CMS_ContentInfo *cms = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size()));
  CMS_ContentInfo_free(cms);
  return cms != nullptr;
}

bool openssl_reads(const RefuseCase &c, const Bytes &der) {
  switch (c.kind) {
    case Kind::Cert:
      return d2i_cert(der) != nullptr;
    case Kind::Crl:
      return d2i_crl(der) != nullptr;
    case Kind::Cms:
      return cms_reads(der);
  }
  return false;
}

TEST_P(Refuse, OpenSslReadsItSigilRefusesIt) {
  const RefuseCase &c = GetParam();
  const Bytes der = sigil_host::pki_fixture(c.file);
  EXPECT_TRUE(openssl_reads(c, der)) << c.file;
  EXPECT_EQ(sigil_decode(c, der), c.code) << c.file << ": " << c.why;
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, Refuse,
    ::testing::Values(RefuseCase{"certs/rdn11.der", Kind::Cert, SIGIL_ERR_DER_SEQ_OF, "a Name of 11 RDNs"},
                      RefuseCase{"certs/rdnattr11.der", Kind::Cert, SIGIL_ERR_DER_SEQ_OF, "an RDN of 11 attributes"},
                      // The extensions are optional: the failed list is skipped and its bytes remain.
                      RefuseCase{"certs/eku11.der", Kind::Cert, SIGIL_ERR_DER_SEQUENCE, "11 key purposes"},
                      RefuseCase{"certs/v1.der", Kind::Cert, SIGIL_ERR_DER_SEQUENCE, "no [0] version"},
                      RefuseCase{"crls/crl-21.der", Kind::Crl, SIGIL_ERR_DER_SEQUENCE, "21 revoked entries"},
                      RefuseCase{"crls/crl-v1.der", Kind::Crl, SIGIL_ERR_DER_TAG, "no version"},
                      RefuseCase{"crls/crl-bignum.der", Kind::Crl, SIGIL_ERR_DER_SEQUENCE, "a 5-byte cRLNumber"},
                      RefuseCase{"cms/sig-certs6.der", Kind::Cms, SIGIL_ERR_SIGNED_DATA, "6 certificates"},
                      RefuseCase{"cms/sig-crls6.der", Kind::Cms, SIGIL_ERR_SIGNED_DATA, "6 CRLs"},
                      RefuseCase{"cms/sig-signers2.der", Kind::Cms, SIGIL_ERR_SIGNED_DATA, "2 SignerInfos"},
                      RefuseCase{"cms/sig-skid.der", Kind::Cms, SIGIL_ERR_SIGNED_DATA, "a subjectKeyIdentifier sid"},
                      RefuseCase{"cms/sig-indef.der", Kind::Cms, SIGIL_ERR_SIGNED_DATA, "indefinite lengths"}),
    [](const ::testing::TestParamInfo<RefuseCase> &info) { return fixture_test_name(info.param.file); });

// Below the public code, the indefinite-length signature fails at its very
// first length octet.
TEST_F(SigilHeapTest, IndefiniteLengthIsRefusedByTheLengthRule) {
  const Bytes der = sigil_host::pki_fixture("cms/sig-indef.der");
  SigilPkcs7Signed *p = nullptr;
  uint32_t used = 0;
  EXPECT_EQ(InternalDecodeByTemplate(der.data(), static_cast<uint32_t>(der.size()), &SigilTplContentInfo, &p, &used),
            SIGIL_ERR_DER_LENGTH);
  SigilCtxCreateParams params{SIGIL_CREATE_PARAMS_SIZE, {}};
  SigilVerifyCtx *ctx = nullptr;
  ASSERT_EQ(SigilVerifyCreateCtx(&ctx, &params), 0u);
  EXPECT_EQ(SigilDecodeSignature(ctx, der.data(), static_cast<uint32_t>(der.size()), &p), SIGIL_ERR_CMS_DECODE);
  EXPECT_EQ(SigilVerifyDestroyCtx(ctx), 0u);
}

// A 513-byte modulus still decodes; the key capacity belongs to the key
// value the signature check builds, which refuses it. 512 bytes fit.
TEST_F(SigilHeapTest, KeyOneBytePastCapacityDecodesButIsRefusedAsKeyValue) {
  struct Case {
    const char *file;
    uint32_t modulus_len;
    uint32_t key_rc;
  } cases[] = {{"certs/rsa4096.der", 512, 0}, {"certs/rsa4104.der", 513, SIGIL_ERR_PARAM}};
  for (const Case &c : cases) {
    const Bytes der = sigil_host::pki_fixture(c.file);
    SigilCert *cert = nullptr;
    uint32_t used = 0;
    ASSERT_EQ(InternalNewCertFromDer(der.data(), static_cast<uint32_t>(der.size()), &cert, &used), 0u) << c.file;
    const SigilAsnOcts &modulus = cert->tbs.subjectPublicKeyInfo.rsaKey.modulus;
    EXPECT_EQ(modulus.length, c.modulus_len) << c.file;
    SigilBigInt key{};
    EXPECT_EQ(InternalGetBigIntFromOcts(&key, &modulus), c.key_rc) << c.file;
    InternalCertRelease(cert);
  }
}

}  // namespace
}  // namespace interop
