// The verify info: creation, the parameters it takes from algorithm
// identifiers, the RSASSA-PSS consistency check and a CMS signer's info.
#include <string>

#include "sigil/asn1/aoid.h"
#include "sigil/asn1/decoder.h"
#include "sigil/asn1/templates.h"
#include "sigil/cms/signed_data.h"
#include "sigil/cms/verify_info.h"
#include "sigil/memory.h"
#include "sigil/pki/cert.h"
#include "sigil/result.h"
#include "tests/sigil/der_builder.h"
#include "tests/sigil/sigil_test_env.h"
#include "tests/sigil_host/pki_fixtures.h"

namespace sigil_test {
namespace {

using VerifyInfoTest = SigilTest;

// Borrows the bytes without copying them, so the argument has to outlive the view. An empty input
// gives a null pointer with length zero.
SigilAsnOcts View(const Bytes &bytes) {
  return SigilAsnOcts{static_cast<uint32_t>(bytes.size()), 0, 0, 0, bytes.empty() ? nullptr : bytes.data()};
}

// An AlgorithmIdentifier decoded by the library's template; the DER must
// outlive the record (freed by the caller).
SigilAlgId *DecodeAlg(const Bytes &der) {
  // Stays null when decoding fails. The expectation below does not end the test, so callers check
  // the pointer before they use it.
  SigilAlgId *alg = nullptr;
  uint32_t used = 0;
  EXPECT_EQ(InternalDecodeByTemplate(der.data(), static_cast<uint32_t>(der.size()), &SigilTplAlgId, &alg, &used),
            SIGIL_OK);
  return alg;
}

// These are the contents of the object identifiers alone; Tlv adds tag and length where they are
// used.
const Bytes kPssOid = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0A};
const Bytes kMgf1Oid = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x08};
const Bytes kSha256Oid = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01};
const Bytes kSha1Oid = {0x2B, 0x0E, 0x03, 0x02, 0x1A};
const Bytes kRsaOid = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};

// id-pSpecified: an identifier of the PSS family that names no mask generation.
const Bytes kPSpecifiedOid = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x09};

// RSASSA-PSS AlgorithmIdentifier; salt or trailer < 0 leave the field out.
Bytes PssAlg(const Bytes &hash, const Bytes &mgfHash, int salt, int trailer, const Bytes &mgf = kMgf1Oid) {
  // The hash and the mask generation, fields 0 and 1, are written in each case. Salt and trailer
  // are appended after them, so the fields stay in the order of their tags.
  Bytes params =
      Cat({Explicit(0, Seq({Tlv(0x06, hash)})), Explicit(1, Seq({Tlv(0x06, mgf), Seq({Tlv(0x06, mgfHash)})}))});
  if (salt >= 0) {
    params = Cat({params, Explicit(2, SmallInt(static_cast<uint8_t>(salt)))});
  }
  if (trailer >= 0) {
    params = Cat({params, Explicit(3, SmallInt(static_cast<uint8_t>(trailer)))});
  }
  return Seq({Tlv(0x06, kPssOid), Tlv(0x30, params)});
}

TEST_F(VerifyInfoTest, CreationSetsDefaultsAndFailsWithoutLeaks) {
  SigilVerifyInfo *info = nullptr;
  ASSERT_EQ(SigilCreateVerifyInfo(&info), SIGIL_OK);
  EXPECT_EQ(info->digestAoid, 0u);
  EXPECT_EQ(info->keyKind, 0u);
  EXPECT_EQ(info->mgfDigestAoid, 0u);
  EXPECT_EQ(info->curveAoid, 0u);
  // 20 and 1 are the values RSASSA-PSS prescribes for an absent salt length and trailer field, so
  // parameters that leave them out need no further step.
  EXPECT_EQ(info->saltLength, 20u);
  EXPECT_EQ(info->trailerField, 1u);
  EXPECT_TRUE(info->n != nullptr && info->e != nullptr && info->ecPoint != nullptr);
  SigilFreeVerifyInfo(info);
  SigilFreeVerifyInfo(nullptr);
  // Fails the first and then the second allocation of the creation. The reset comes first because
  // it drops the old plan and restarts the count that heap_fail_nth refers to.
  for (uint64_t n = 1; n <= 2; n++) {
    sigil_host::heap_reset();
    sigil_host::heap_fail_nth(n);
    info = nullptr;
    EXPECT_EQ(SigilCreateVerifyInfo(&info), SIGIL_ERR_NO_MEMORY);
    // The caller gets no half-built info, and the next line checks that whatever was allocated
    // before the failure has been given back.
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(sigil_host::heap_outstanding(), 0u);
  }
  // Resetting the heap does not clear the log, so an entry from either round satisfies this.
  EXPECT_TRUE(LogHas("(err:88000001)"));
}

TEST_F(VerifyInfoTest, PssParametersWithDefaultsAndUnknownMgfDigest) {
  // The first case leaves out salt and trailer and sees the defaults 20 and 1; the second sees its
  // own 32. The two refused cases also carry a salt of 32 but end with 20, so the mask generation
  // is judged before the salt is taken over.
  const struct {
    Bytes der;
    uint32_t rc;
    uint32_t mgf;
    uint32_t salt;
    uint32_t trailer;
  } cases[] = {
      {PssAlg(kSha256Oid, kSha256Oid, -1, -1), SIGIL_OK, AOID_SHA256, 20, 1},
      {PssAlg(kSha256Oid, kSha256Oid, 32, 1), SIGIL_OK, AOID_SHA256, 32, 1},
      {PssAlg(kSha256Oid, kSha1Oid, 32, -1), SIGIL_ERR_UNSUPPORTED_ALG, 0, 20, 1},
      // A mask generation other than MGF1 cannot be checked as its signer meant.
      {PssAlg(kSha256Oid, kSha256Oid, 32, -1, kPSpecifiedOid), SIGIL_ERR_UNSUPPORTED_ALG, 0, 20, 1},
  };
  for (const auto &c : cases) {
    SigilAlgId *alg = DecodeAlg(c.der);
    ASSERT_NE(alg, nullptr);
    SigilVerifyInfo *info = nullptr;
    // A new info for each case, so that values left by an earlier one cannot satisfy the checks.
    ASSERT_EQ(SigilCreateVerifyInfo(&info), SIGIL_OK);
    EXPECT_EQ(SigilVerifyInfoInit(alg, AOID_RSASSAPSS, alg, info), c.rc);
    // The key kind is set even when the parameters are refused, so a filled keyKind does not mean
    // that the init succeeded.
    EXPECT_EQ(info->keyKind, AOID_RSASSAPSS);
    EXPECT_EQ(info->mgfDigestAoid, c.mgf);
    EXPECT_EQ(info->saltLength, c.salt);
    EXPECT_EQ(info->trailerField, c.trailer);
    SigilFreeVerifyInfo(info);
    InternalFree(alg);
  }
  SigilAlgId rsa = {};
  const Bytes rsaOid = kRsaOid;
  // The record only points at `rsaOid`, which therefore has to stay in scope for the calls below.
  rsa.algorithm = View(rsaOid);
  SigilVerifyInfo *info = nullptr;
  ASSERT_EQ(SigilCreateVerifyInfo(&info), SIGIL_OK);
  ASSERT_EQ(SigilVerifyInfoInit(&rsa, AOID_RSA, &rsa, info), SIGIL_OK);
  // Without PSS the defaults 20 and 1 from the creation are overwritten, so a plain RSA info does
  // not look as if it carried PSS values.
  EXPECT_EQ(info->saltLength, 0xFFFFFFFFu);
  EXPECT_EQ(info->trailerField, 0xFFFFFFFFu);
  // An elliptic-curve key needs a curve from its algorithm identifier, and the RSA identifier
  // passed here names none.
  EXPECT_EQ(SigilVerifyInfoInit(&rsa, AOID_ECDSA, &rsa, info), SIGIL_ERR_UNKNOWN_CURVE);
  EXPECT_EQ(SigilVerifyInfoInit(&rsa, AOID_RSA, nullptr, info), SIGIL_ERR_PARAM);
  SigilFreeVerifyInfo(info);
}

TEST_F(VerifyInfoTest, PssKeyParametersBindTheSignature) {
  const Bytes key32 = PssAlg(kSha256Oid, kSha256Oid, 32, -1);
  const Bytes key20 = PssAlg(kSha256Oid, kSha256Oid, 20, -1);
  const Bytes sig32 = PssAlg(kSha256Oid, kSha256Oid, 32, -1);
  const Bytes sig20 = PssAlg(kSha256Oid, kSha256Oid, 20, -1);
  const Bytes sigSha1Mgf = PssAlg(kSha256Oid, kSha1Oid, 32, -1);
  const Bytes sigTrailer2 = PssAlg(kSha256Oid, kSha256Oid, 32, 2);
  const Bytes sigSha1 = PssAlg(kSha1Oid, kSha256Oid, 32, -1);
  const Bytes keyNoParams = Seq({Tlv(0x06, kPssOid)});
  const Bytes rsaKey = Seq({Tlv(0x06, kRsaOid), Null()});
  // The salt length in the key is a minimum: a key with 32 refuses a signature with 20, while a
  // key with 20 accepts 32. Digest, mask generation digest and trailer have to agree exactly. A
  // PSS key without parameters and a plain RSA key restrict nothing, so even a SHA-1 signature
  // passes this check.
  const struct {
    const Bytes &key;
    const Bytes &sig;
    uint32_t rc;
  } cases[] = {
      {key32, sig20, SIGIL_ERR_PSS_MISMATCH},
      {key20, sig32, SIGIL_OK},
      {key32, sig32, SIGIL_OK},
      {key32, sigSha1Mgf, SIGIL_ERR_PSS_MISMATCH},
      {key32, sigTrailer2, SIGIL_ERR_PSS_MISMATCH},
      {key32, sigSha1, SIGIL_ERR_PSS_MISMATCH},
      {keyNoParams, sig20, SIGIL_OK},
      {rsaKey, sigSha1, SIGIL_OK},
  };
  for (const auto &c : cases) {
    SigilAlgId *key = DecodeAlg(c.key);
    SigilAlgId *sig = DecodeAlg(c.sig);
    ASSERT_TRUE(key != nullptr && sig != nullptr);
    // `c` refers to the array element itself, so the pointer difference gives the index of the
    // failing case.
    EXPECT_EQ(InternalCheckPssParams(key, sig), c.rc) << &c - cases;
    InternalFree(key);
    InternalFree(sig);
  }
}

TEST_F(VerifyInfoTest, CmsSignerInfoTakesKeyAndDigest) {
  // The first three cases share one certificate but expect different digests and key kinds. These
  // values therefore have to come from the signer info and not from the certificate alone.
  const struct {
    const char *cms;
    const char *cert;
    uint32_t kind;
    uint32_t digest;
  } cases[] = {
      {"cms/sig-attr.der", "certs/signer.der", AOID_RSA, AOID_SHA256},
      {"cms/sig-sha512.der", "certs/signer.der", AOID_RSA, AOID_SHA512},
      {"cms/sig-pss.der", "certs/signer.der", AOID_RSASSAPSS, AOID_SHA256},
      {"cms/sig-ec.der", "certs/ecsigner.der", AOID_ECDSA, AOID_SHA384},
  };
  for (const auto &c : cases) {
    const Bytes der = sigil_host::pki_fixture(c.cms);
    const Bytes certDer = sigil_host::pki_fixture(c.cert);
    SigilPkcs7Signed *sd = nullptr;
    SigilCert *cert = nullptr;
    uint32_t used = 0;
    ASSERT_EQ(SigilPkcs7DecodeSigned(der.data(), static_cast<uint32_t>(der.size()), &sd, &used), SIGIL_OK);
    ASSERT_EQ(InternalNewCertFromDer(certDer.data(), static_cast<uint32_t>(certDer.size()), &cert, &used), SIGIL_OK);
    SigilVerifyInfo *info = nullptr;
    ASSERT_EQ(SigilCreateVerifyInfo(&info), SIGIL_OK);
    ASSERT_EQ(SigilGetCmsVerifyInfo(&sd->signedData.signerInfos.info[0], cert, info), SIGIL_OK) << c.cms;
    EXPECT_EQ(info->keyKind, c.kind);
    EXPECT_EQ(info->digestAoid, c.digest);
    if (c.kind == AOID_ECDSA) {
      EXPECT_EQ(info->curveAoid, AOID_NIST_CURVE_P384);
      // One leading format byte and two coordinates of 48 bytes make 97.
      EXPECT_EQ(info->ecPoint->length, 97u);  // uncompressed P-384 point
      // For ECDSA, `n` carries a signature value and not a modulus. Leading zero bytes may be
      // missing from it, so its length is only checked against a lower bound.
      EXPECT_GE(info->n->length, 40u);        // r
    } else {
      // 256 bytes are a 2048-bit modulus. The zero byte that DER puts before an integer with its
      // top bit set is not counted, or the length would be 257.
      EXPECT_EQ(info->n->length, 256u);
      EXPECT_EQ(info->e->length, 3u);
    }
    // Each object has its own release call; one left out would show as an outstanding block in
    // TearDown.
    SigilFreeVerifyInfo(info);
    InternalCertRelease(cert);
    SigilPkcs7FreeSigned(sd);
  }
}

}  // namespace
}  // namespace sigil_test
