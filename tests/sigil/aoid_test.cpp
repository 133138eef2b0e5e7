// Object identifiers, their mappings, view comparison and name spelling.
#include <string>

#include "sigil/asn1/aoid.h"
#include "sigil/asn1/records.h"
#include "sigil/result.h"
#include "tests/sigil/der_builder.h"
#include "tests/sigil/sigil_test_env.h"

namespace sigil_test {
namespace {

using AoidTest = SigilTest;

// The view borrows the bytes, so b must outlive it; empty input gives length 0 and a null pointer.
SigilAsnOcts ViewOf(const Bytes &b, uint32_t tag = SIGIL_TAG_OID) {
  return {static_cast<uint32_t>(b.size()), 0, 0, tag, b.empty() ? nullptr : b.data()};
}

TEST_F(AoidTest, MapsIdentifiersToNumbersKindsAndDigests) {
  struct Case {
    const char *oid;
    // A 0 in kind or digest means that the identifier has no such mapping: a plain digest has no
    // key kind, and a curve has neither.
    uint32_t aoid, kind, digest;
  };
  const Case cases[] = {
      {"1.2.840.113549.1.1.11", AOID_SHA256WITHRSAENCRYPTION, AOID_RSA, AOID_SHA256},
      {"1.2.840.113549.1.1.12", AOID_SHA384WITHRSAENCRYPTION, AOID_RSA, AOID_SHA384},
      {"1.2.840.113549.1.1.10", AOID_RSASSAPSS, AOID_RSASSAPSS, 0},
      {"1.2.840.10045.4.3.2", AOID_SHA256WITHECDSA, AOID_ECDSA, AOID_SHA256},
      {"1.2.840.10045.4.3.4", AOID_SHA512WITHECDSA, AOID_ECDSA, AOID_SHA512},
      {"1.2.840.10045", AOID_ECDSA, AOID_ECDSA, 0},
      {"1.2.840.10045.2.1", AOID_UNKNOWN, 0, 0},  // id-ecPublicKey is no row
      {"2.16.840.1.101.3.4.2.3", AOID_SHA512, 0, AOID_SHA512},
      {"1.2.840.113549.1.9.3", AODI_PKCS9_AT_CONTENTTYPE, 0, 0},
      {"1.3.6.1.4.1.4931.201.1.3.1", AOID_QX_KP_RELEASESIGNING, 0, 0},
      {"1.3.36.3.3.2.8.1.1.13", AOID_BRAINPOOL_CURVE_P512, 0, 0},
      {"1.3.132.0.35", AOID_NIST_CURVE_P512, 0, 0},
  };
  for (const Case &c : cases) {
    const Bytes bytes = OidBytes(c.oid);
    // Tag 100 stands in for the identifier tag to show that the lookup goes by the bytes alone.
    const SigilAsnOcts view = ViewOf(bytes, 100);  // the tag is not looked at
    EXPECT_EQ(InternalGetAoid(&view), c.aoid) << c.oid;
    EXPECT_EQ(InternalGetKeyKind(&view), c.kind) << c.oid;
    EXPECT_EQ(InternalGetDigestAoid(&view), c.digest) << c.oid;
  }
  // An empty view and a null pointer both give the unknown number, so callers need no check of
  // their own.
  const SigilAsnOcts empty = {};
  EXPECT_EQ(InternalGetAoid(&empty), AOID_UNKNOWN);
  EXPECT_EQ(InternalGetAoid(nullptr), AOID_UNKNOWN);
  EXPECT_EQ(SigilAoidTable[0].aoid, AOID_UNKNOWN);
  EXPECT_EQ(std::string(InternalFindAoidRow(272)->name), "AODI_PKCS9_AT_CONTENTTYPE");
  // A number without a row gives null, which must be checked before reading a name.
  EXPECT_EQ(InternalFindAoidRow(999), nullptr);
}

TEST_F(AoidTest, ViewsCompareByLengthAndBytesOnly) {
  const Bytes a = {0x00, 0x01};
  const Bytes b = {0x00, 0x01};
  const Bytes c = {0x01};
  // Same bytes under tags 2 and 4, which must still compare equal.
  const SigilAsnOcts va = ViewOf(a, 2);
  const SigilAsnOcts vb = ViewOf(b, 4);
  const SigilAsnOcts vc = ViewOf(c);
  EXPECT_EQ(InternalCompareOcts(&va, &vb), 0);
  EXPECT_EQ(InternalCompareOcts(&va, &va), 0);
  // Lengths 2 and 1 differ, which gives -1, as does a missing view.
  EXPECT_EQ(InternalCompareOcts(&va, &vc), -1);
  EXPECT_EQ(InternalCompareOcts(&va, nullptr), -1);
  const Bytes d = {0x00, 0x02};
  const SigilAsnOcts vd = ViewOf(d);
  // At equal length only a nonzero result is promised, not its sign.
  EXPECT_NE(InternalCompareOcts(&va, &vd), 0);
  // A view that claims two bytes but has no data must not pass as equal.
  SigilAsnOcts hole = va;
  hole.data = nullptr;
  EXPECT_NE(InternalCompareOcts(&va, &hole), 0);
  EXPECT_EQ(InternalMemCmp(nullptr, a.data(), 1), SIGIL_ERR_PARAM);
}

TEST_F(AoidTest, NameAttributesAreSpelledWithinTheirBuffer) {
  struct Case {
    size_t valueLength;
    bool cut;
  };
  // 124 characters are the most that fit; 125 is the first length to be cut, and an empty value
  // leaves just the prefix.
  for (const Case &c : {Case{124, false}, Case{125, true}, Case{400, true}, Case{0, false}}) {
    // Without this, the message from the 400-character case would still be found in the empty case
    // after it.
    sigil_host::log_clear();
    const std::string value(c.valueLength, 'v');
    SigilAttrTypeValue attr = {};
    attr.value = {static_cast<uint32_t>(value.size()), 0, 0, 12, reinterpret_cast<const uint8_t *>(value.data())};
    char buffer[SIGIL_NAME_ATTR_TEXT];
    InternalCopyNameAttr(buffer, &attr, "CN=");
    const std::string spelled = buffer;
    // substr returns the whole value when it is shorter than 124, so one expectation covers cut
    // and uncut cases.
    EXPECT_EQ(spelled, "CN=" + value.substr(0, 124)) << c.valueLength;
    EXPECT_EQ(LogHas("attribute name too long, which is invalid.\r\n[ERROR] (err:880004ff)\r\n"), c.cut)
        << c.valueLength;
  }
}

}  // namespace
}  // namespace sigil_test
