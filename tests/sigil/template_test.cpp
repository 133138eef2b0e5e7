// The X.509, CRL and CMS templates on hand-made objects: fields, capacities
// (one step past each must fail) and the quirks the templates keep.
#include "sigil/asn1/aoid.h"
#include "sigil/asn1/decoder.h"
#include "sigil/asn1/records.h"
#include "sigil/asn1/templates.h"
#include "sigil/cms/bigint.h"
#include "sigil/memory.h"
#include "sigil/result.h"
#include "tests/sigil/fixtures.h"
#include "tests/sigil/sigil_test_env.h"

namespace sigil_test {
namespace {

using TemplateTest = SigilTest;

// Copies the viewed octets so they can be compared by value. Null data becomes an empty result, so
// an absent field and a zero-length one look alike here; tests that care compare the data pointer
// with nullptr instead.
Bytes View(const SigilAsnOcts &v) {
  return v.data == nullptr ? Bytes{} : Bytes(v.data, v.data + v.length);
}

// Decodes its own copy of der as tpl, so the views stay valid while it lives.
template <typename Record>
struct Decoded {
  // The storage that the views in record point into; it has to live, and stay unchanged, as long
  // as record is read.
  Bytes bytes;
  Record *record = nullptr;
  uint32_t rc = 0;
  uint32_t used = 0;
  // A failed decode is kept in rc rather than reported, so the same helper serves tests that
  // expect a refusal. Check rc before touching record.
  Decoded(Bytes der, const SigilAsnTemplate &tpl) : bytes(std::move(der)) {
    rc = InternalDecodeByTemplate(bytes.data(), static_cast<uint32_t>(bytes.size()), &tpl, &record, &used);
  }
  // Locals of a test body are destroyed before TearDown runs, so the record is already given back
  // when the fixture counts outstanding blocks.
  ~Decoded() { InternalFree(record); }
  // A copy would free the same record twice, and its views would still point into the bytes of the
  // source object.
  Decoded(const Decoded &) = delete;
  Decoded &operator=(const Decoded &) = delete;
};

TEST_F(TemplateTest, CertificateFields) {
  const Bytes der = Cert();
  Decoded<SigilCert> cert(der, SigilTplCertificate);
  ASSERT_EQ(cert.rc, SIGIL_OK);
  const SigilCert &c = *cert.record;
  EXPECT_EQ(cert.used, der.size());
  // Comparing addresses, not contents, shows that tbsRaw is a view into the input. The base is
  // cert.bytes because the helper decodes its own copy, not der.
  EXPECT_EQ(c.tbsRaw.data, cert.bytes.data() + 4);  // behind the outer header (length in two octets)
  EXPECT_EQ(c.tbsRaw.data[0], 0x30);
  EXPECT_EQ(View(c.tbs.serialNumber), Bytes{7});
  EXPECT_EQ(c.tbs.issuer.count, 2u);
  EXPECT_EQ(View(c.tbs.issuer.rdn[0].attr[0].type), OidBytes(oids::kCn));
  EXPECT_EQ(View(c.tbs.issuer.rdn[0].attr[0].value), Text("Issuer"));
  EXPECT_EQ(View(c.tbs.subject.rdn[1].attr[0].value), Text("Subject"));
  // The two dates use different time types on purpose: 23 is UTCTime and 24 is GeneralizedTime,
  // and the tag is what tells a later reader which format to parse.
  EXPECT_EQ(c.tbs.validity.notBefore.tag, 23u);
  EXPECT_EQ(c.tbs.validity.notAfter.tag, 24u);
  const SigilPubKeyInfo &key = c.tbs.subjectPublicKeyInfo;
  EXPECT_EQ(InternalGetAoid(&key.algorithm.algorithm), AOID_RSA);
  EXPECT_EQ(key.algorithm.curve.data, nullptr);
  EXPECT_EQ(key.rsaKey.modulus.length, 256u);  // leading zero dropped
  EXPECT_EQ(View(key.rsaKey.publicExponent), (Bytes{0x01, 0x00, 0x01}));
  // An RSA key fills rsaKey and leaves keyBits null; an EC key does the opposite, so the null
  // pointer tells the two apart.
  EXPECT_EQ(key.keyBits.data, nullptr);
  EXPECT_EQ(c.tbs.extensions.cA, 1u);
  EXPECT_EQ(c.tbs.extensions.keyUsage, 0x86u);
  EXPECT_EQ(c.tbs.extensions.ekuFlags, 0x8u);
  EXPECT_EQ(InternalGetAoid(&c.signatureAlgorithm.algorithm), AOID_SHA256WITHRSAENCRYPTION);
  EXPECT_EQ(c.signatureValue.length, 256u);
  EXPECT_EQ(c.refCount, 0);  // object fields are the owner's to fill
}

TEST_F(TemplateTest, EcKeysAreKeptAsBitsWithTheirCurve) {
  CertShape shape;
  // The point is the 0x04 prefix plus 64 coordinate bytes, hence the 65 expected in keyBits: the
  // unused-bits octet of the BIT STRING is not part of the view.
  shape.spki = Seq({Seq({Oid(oids::kEcPublicKey), Oid(oids::kP256)}), Bits(Cat({{0x04}, Bytes(64, 0x11)}))});
  Decoded<SigilCert> cert(Cert(shape), SigilTplCertificate);
  ASSERT_EQ(cert.rc, SIGIL_OK);
  const SigilPubKeyInfo &key = cert.record->tbs.subjectPublicKeyInfo;
  EXPECT_EQ(key.keyBits.length, 65u);
  EXPECT_EQ(key.keyBits.data[0], 0x04);
  EXPECT_EQ(key.rsaKey.modulus.data, nullptr);
  EXPECT_EQ(InternalGetAoid(&key.algorithm.curve), AOID_NIST_CURVE_P256);
  EXPECT_EQ(InternalGetAoid(&key.algorithm.algorithm), AOID_UNKNOWN);  // id-ecPublicKey is no row
}

TEST_F(TemplateTest, CapacitiesHoldAndOneMoreFails) {
  struct Case {
    const char *what;
    Bytes der;
    const SigilAsnTemplate *tpl;
    bool decodes;
  };
  // Each builder changes only the counts it is given and leaves the rest of the shape at its
  // defaults, so a refusal can be put down to that count.
  auto certWith = [](size_t rdns, size_t attrs) {
    CertShape s;
    s.issuerRdns = rdns;
    s.attrsPerRdn = attrs;
    return Cert(s);
  };
  auto crlWith = [](size_t revoked) {
    CrlShape s;
    s.revoked = revoked;
    return Crl(s);
  };
  auto signedWith = [](size_t certs, size_t crls, size_t signers) {
    SignedShape s;
    s.certs = certs;
    s.crls = crls;
    s.signers = signers;
    return SignedData(s);
  };
  // Rows come in pairs, the last count that fits and the first that does not. The signer limit is
  // one; its passing half is covered by the rows with 5 certificates and 5 CRLs, which carry one
  // signer each.
  const Case cases[] = {
      {"10 RDNs", certWith(10, 1), &SigilTplCertificate, true},
      {"11 RDNs", certWith(11, 1), &SigilTplCertificate, false},
      {"10 attributes", certWith(1, 10), &SigilTplCertificate, true},
      {"11 attributes", certWith(1, 11), &SigilTplCertificate, false},
      {"20 revoked", crlWith(20), &SigilTplCertificateList, true},
      {"21 revoked", crlWith(21), &SigilTplCertificateList, false},
      {"5 certificates", signedWith(5, 0, 1), &SigilTplContentInfo, true},
      {"6 certificates", signedWith(6, 0, 1), &SigilTplContentInfo, false},
      {"5 CRLs", signedWith(0, 5, 1), &SigilTplContentInfo, true},
      {"6 CRLs", signedWith(0, 6, 1), &SigilTplContentInfo, false},
      {"2 signers", signedWith(1, 1, 2), &SigilTplContentInfo, false},
  };
  for (const Case &c : cases) {
    // The table mixes three record types, so the pointer is untyped and freed by hand in each pass
    // instead of through Decoded, which is fixed to one type.
    void *record = nullptr;
    uint32_t used = 0;
    const uint32_t rc =
        InternalDecodeByTemplate(c.der.data(), static_cast<uint32_t>(c.der.size()), c.tpl, &record, &used);
    // Only success or failure is compared; the exact code of a refusal is printed but not pinned.
    EXPECT_EQ(rc == SIGIL_OK, c.decodes) << c.what << " rc " << std::hex << rc;
    InternalFree(record);
  }
}

TEST_F(TemplateTest, KeyValuesAboveFourKilobitsAreRefused) {
  CertShape shape;
  // 513 octets are 4104 bits, one octet above the limit of 4096. The certificate still decodes, so
  // the limit is kept by the conversion to a big integer and not by the template.
  shape.modulusBytes = 513;
  Decoded<SigilCert> big(Cert(shape), SigilTplCertificate);
  ASSERT_EQ(big.rc, SIGIL_OK);
  SigilBigInt value = {};
  EXPECT_EQ(InternalGetBigIntFromOcts(&value, &big.record->tbs.subjectPublicKeyInfo.rsaKey.modulus), SIGIL_ERR_PARAM);
  EXPECT_TRUE(LogHas("[ERROR] Unsupported key length 4104\r\n"));
  shape.modulusBytes = 512;
  Decoded<SigilCert> max(Cert(shape), SigilTplCertificate);
  ASSERT_EQ(max.rc, SIGIL_OK);
  // The same value object is used again after the refusal, so this also shows that a failed
  // conversion does not spoil a later one.
  EXPECT_EQ(InternalGetBigIntFromOcts(&value, &max.record->tbs.subjectPublicKeyInfo.rsaKey.modulus), SIGIL_OK);
  EXPECT_EQ(value.length, 512u);
  EXPECT_EQ(value.bytes[511], 0xC5);
}

TEST_F(TemplateTest, VersionsAreRequired) {
  CertShape v1;
  // X.509 lets a version 1 certificate leave the field out, but this template has no default for
  // it, so such input is refused. The test accepts any error code.
  v1.withVersion = false;
  Decoded<SigilCert> cert(Cert(v1), SigilTplCertificate);
  EXPECT_NE(cert.rc, SIGIL_OK);
  CrlShape crlV1;
  crlV1.withVersion = false;
  Decoded<SigilCrl> crl(Crl(crlV1), SigilTplCertificateList);
  EXPECT_NE(crl.rc, SIGIL_OK);
}

TEST_F(TemplateTest, CrlFields) {
  const Bytes der = Crl();
  Decoded<SigilCrl> crl(der, SigilTplCertificateList);
  ASSERT_EQ(crl.rc, SIGIL_OK);
  const SigilTbsCrl &t = crl.record->tbs;
  // The encoded number is one less than the version's name: 1 stands for a v2 CRL.
  EXPECT_EQ(t.version, 1u);
  EXPECT_EQ(t.issuer.count, 2u);
  EXPECT_EQ(t.thisUpdate.tag, 23u);
  EXPECT_EQ(t.nextUpdate.tag, 23u);
  // A fatal check, because the entries below are indexed and mean nothing if the count is lower.
  ASSERT_EQ(t.revoked.count, 2u);
  EXPECT_EQ(View(t.revoked.entry[0].serialNumber), Bytes{1});
  EXPECT_EQ(t.revoked.entry[0].reason, 1u);
  EXPECT_EQ(t.revoked.entry[1].reason, 0u);
  EXPECT_EQ(t.extensions.crlNumber, 42u);
  EXPECT_EQ(t.extensions.idp.indirectCRL, 1u);
  EXPECT_EQ(crl.used, der.size());
}

TEST_F(TemplateTest, CrlWithoutNextUpdateTakesTheNextElementInItsPlace) {
  CrlShape shape;
  shape.withNextUpdate = false;
  Decoded<SigilCrl> crl(Crl(shape), SigilTplCertificateList);
  ASSERT_EQ(crl.rc, SIGIL_OK);
  // Tag 16 is a SEQUENCE: the list of revoked certificates was taken as nextUpdate. Decoding still
  // succeeds, but the list then counts as empty, so none of its entries can be found.
  EXPECT_EQ(crl.record->tbs.nextUpdate.tag, 16u);
  EXPECT_EQ(crl.record->tbs.revoked.count, 0u);
  // The first record was decoded from bytes built earlier, so changing shape now does not affect
  // it. With the revoked count at zero and no extensions either, the decode fails instead of
  // shifting.
  shape.revoked = 0;
  shape.withExtensions = false;
  Decoded<SigilCrl> bare(Crl(shape), SigilTplCertificateList);
  EXPECT_EQ(bare.rc, SIGIL_ERR_DER_SEQUENCE);
}

TEST_F(TemplateTest, SignedDataFields) {
  const Bytes der = SignedData();
  Decoded<SigilPkcs7Signed> p7(der, SigilTplContentInfo);
  ASSERT_EQ(p7.rc, SIGIL_OK);
  const SigilSignedData &sd = p7.record->signedData;
  EXPECT_EQ(InternalGetAoid(&p7.record->contentType), AOID_PKCS7_SIGNEDDATA);
  EXPECT_EQ(sd.version, 1u);
  ASSERT_EQ(sd.digestAlgorithms.count, 1u);
  EXPECT_EQ(InternalGetAoid(&sd.digestAlgorithms.alg[0].algorithm), AOID_SHA256);
  EXPECT_EQ(sd.digestAlgorithms.alg[0].parameters.data, nullptr);  // NULL reads as absent
  EXPECT_EQ(sd.encapContentInfo.eContent.data, nullptr);           // detached
  ASSERT_EQ(sd.certificates.count, 1u);
  EXPECT_EQ(sd.certificates.der[0].data[0], 0x30);  // whole element
  EXPECT_EQ(sd.certificates.der[0].length, Cert().size());
  EXPECT_EQ(sd.crls.count, 1u);
  EXPECT_EQ(sd.certList.count, 0u);  // objects are the signed-data reader's
  ASSERT_EQ(sd.signerInfos.count, 1u);
  const SigilSignerInfo &si = sd.signerInfos.info[0];
  EXPECT_EQ(si.version, 1u);
  EXPECT_EQ(View(si.sid.serialNumber), Bytes{7});
  EXPECT_EQ(View(si.signedAttrs.contentType), OidBytes(oids::kData));
  EXPECT_EQ(View(si.signedAttrs.messageDigest), Bytes(32, 0xD1));
  // The bytes keep the context tag 0xA0 from the message, while the fields next to them describe a
  // universal SET, 17. CMS signs the attributes under the SET identifier 0x31, so a hash over data
  // as it stands would not match.
  EXPECT_EQ(si.signedAttrsRaw.data[0], 0xA0);
  EXPECT_EQ(si.signedAttrsRaw.cls, 0u);
  EXPECT_EQ(si.signedAttrsRaw.constructed, 1u);
  EXPECT_EQ(si.signedAttrsRaw.tag, 17u);
  EXPECT_EQ(si.signature.length, 256u);
  ASSERT_NE(si.timeStampToken.data, nullptr);
  EXPECT_EQ(si.timeStampToken.data[0], 0x30);  // header kept
  EXPECT_EQ(p7.used, der.size());
}

TEST_F(TemplateTest, TimestampInfoAndEcdsaValues) {
  // The fields after genTime are present although nothing below checks them: the template has to
  // get past them for the decode to succeed.
  const Bytes tst = Seq({SmallInt(1), Oid("1.2.3"), Seq({Seq({Oid(oids::kSha256)}), Octets(Bytes(32, 0xAA))}),
                         Int({0x00, 0x90, 0x01}), Gen("20220414220125Z"), Seq({SmallInt(1)}), Bool(false), SmallInt(9),
                         Tlv(0xA0, Seq({})), Tlv(0xA1, {})});
  Decoded<SigilTstInfo> info(tst, SigilTplTstInfo);
  ASSERT_EQ(info.rc, SIGIL_OK);
  EXPECT_EQ(InternalGetAoid(&info.record->messageImprint.hashAlgorithm.algorithm), AOID_SHA256);
  EXPECT_EQ(View(info.record->messageImprint.hashedMessage), Bytes(32, 0xAA));
  EXPECT_EQ(View(info.record->genTime), Text("20220414220125Z"));

  // A DER INTEGER needs the leading zero to keep 0x81 positive; the view drops it, so r is the
  // bare magnitude.
  const Bytes ecdsa = Seq({Int({0x00, 0x81}), SmallInt(2)});
  Decoded<SigilEcdsaSig> sig(ecdsa, SigilTplEcdsaSigValue);
  ASSERT_EQ(sig.rc, SIGIL_OK);
  EXPECT_EQ(View(sig.record->r), Bytes{0x81});
  EXPECT_EQ(View(sig.record->s), Bytes{2});
}

}  // namespace
}  // namespace sigil_test
