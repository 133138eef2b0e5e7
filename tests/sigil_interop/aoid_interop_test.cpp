// The object-identifier table against OpenSSL's own encoder: every row's
// content bytes are OBJ_txt2obj of its dotted form, in the table's order.
#include <openssl/objects.h>

#include <cstring>

#include "sigil/asn1/aoid.h"
#include "tests/sigil_interop/sigil_fixture.h"

namespace interop {
namespace {

// Expected values for one row of the library's table. A null dotted marks the row that stands for
// no OID.
struct Row {
  uint32_t aoid;
  const char *name;
  const char *dotted;
};

// In the order the library searches.
const Row kRows[] = {
    {0, "AOID_UNKNOWN", nullptr},
    {43, "AOID_SHA256", "2.16.840.1.101.3.4.2.1"},
    {44, "AOID_SHA384", "2.16.840.1.101.3.4.2.2"},
    {45, "AOID_SHA512", "2.16.840.1.101.3.4.2.3"},
    {53, "AOID_RSA", "1.2.840.113549.1.1.1"},
    {62, "AOID_RSASSAPSS", "1.2.840.113549.1.1.10"},
    {63, "AOID_SHA256WITHRSAENCRYPTION", "1.2.840.113549.1.1.11"},
    {64, "AOID_SHA384WITHRSAENCRYPTION", "1.2.840.113549.1.1.12"},
    {65, "AOID_SHA512WITHRSAENCRYPTION", "1.2.840.113549.1.1.13"},
    {161, "AOID_AT_COMMONNAME", "2.5.4.3"},
    {162, "AOID_AT_LOCALITYNAME", "2.5.4.7"},
    {163, "AOID_AT_STATEORPROVINCENAME", "2.5.4.8"},
    {164, "AOID_AT_ORGANIZATIONNAME", "2.5.4.10"},
    {165, "AOID_AT_ORGANIZATIONALUNITNAME", "2.5.4.11"},
    {168, "AOID_AT_COUNTRYNAME", "2.5.4.6"},
    {172, "AOID_PKCS9_AT_EMAILADDRESS", "1.2.840.113549.1.9.1"},
    {176, "AOID_CE_KEYUSAGE", "2.5.29.15"},
    {184, "AOID_CE_BASICCONSTRAINTS", "2.5.29.19"},
    {188, "AOID_CE_EXTKEYUSAGE", "2.5.29.37"},
    {192, "AOID_KP_CODESIGNING", "1.3.6.1.5.5.7.3.3"},
    {193, "AOID_KP_TIMESTAMPING", "1.3.6.1.5.5.7.3.8"},
    {202, "AOID_CE_ISSUINGDISTRIBUTIONPOINT", "2.5.29.28"},
    {203, "AOID_CE_CRLNUMBER", "2.5.29.20"},
    {204, "AOID_CE_CRLREASONS", "2.5.29.21"},
    {264, "AOID_PKCS7_SIGNEDDATA", "1.2.840.113549.1.7.2"},
    {265, "AOID_PKCS7_TSTINFO", "1.2.840.113549.1.9.16.1.4"},
    {266, "AOID_CT_ANIMAJSONVOUCHER", "1.2.840.113549.1.9.16.1.40"},
    {271, "AOID_PKCS9_AT_MESSAGEDIGEST", "1.2.840.113549.1.9.4"},
    {272, "AODI_PKCS9_AT_CONTENTTYPE", "1.2.840.113549.1.9.3"},
    {307, "AOID_PKCS9_AT_TIMESTAMP_TOKEN", "1.2.840.113549.1.9.16.2.14"},
    {372, "AOID_QX_KP_VOUCHERSIGNING", "1.3.6.1.4.1.4931.201.1.3.2"},
    {373, "AOID_QX_KP_RELEASESIGNING", "1.3.6.1.4.1.4931.201.1.3.1"},
    {400, "AOID_ECDSA", "1.2.840.10045"},
    {412, "AOID_SHA256WITHECDSA", "1.2.840.10045.4.3.2"},
    {413, "AOID_SHA384WITHECDSA", "1.2.840.10045.4.3.3"},
    {414, "AOID_SHA512WITHECDSA", "1.2.840.10045.4.3.4"},
    {407, "AOID_NIST_CURVE_P256", "1.2.840.10045.3.1.7"},
    {408, "AOID_BRAINPOOL_CURVE_P256", "1.3.36.3.3.2.8.1.1.7"},
    {420, "AOID_NIST_CURVE_P384", "1.3.132.0.34"},
    {422, "AOID_BRAINPOOL_CURVE_P384", "1.3.36.3.3.2.8.1.1.11"},
    {421, "AOID_NIST_CURVE_P512", "1.3.132.0.35"},
    {423, "AOID_BRAINPOOL_CURVE_P512", "1.3.36.3.3.2.8.1.1.13"},
};
// The tests index both tables with the same i, so a differing row count has to stop the build.
static_assert(sizeof kRows / sizeof kRows[0] == SIGIL_AOID_ROWS);

// Checks both directions: the stored view must hold OpenSSL's encoding, and looking that encoding
// up must return the row's number. Rows are paired by index, so a reordered table fails even if
// every lookup still works.
TEST(AoidTable, EveryRowIsOpenSslsEncodingOfItsDottedForm) {
  for (uint32_t i = 0; i < SIGIL_AOID_ROWS; ++i) {
    const SigilAoidRow &row = SigilAoidTable[i];
    const Row &want = kRows[i];
    SCOPED_TRACE(want.name);
    EXPECT_EQ(row.aoid, want.aoid);
    ASSERT_NE(row.name, nullptr);
    EXPECT_STREQ(row.name, want.name);
    // Class 0, primitive, tag 6 is the header of a universal OBJECT IDENTIFIER.
    EXPECT_EQ(row.oid.cls, 0u);
    EXPECT_EQ(row.oid.constructed, 0u);
    EXPECT_EQ(row.oid.tag, 6u);
    // The unknown row is expected to hold the single octet FF. It cannot be a complete OID,
    // because its top bit announces another octet.
    const Bytes expected = want.dotted != nullptr ? oid_bytes(want.dotted) : Bytes{0xFF};
    // A dotted string that OpenSSL rejects comes back empty, so a typo in kRows stops here instead
    // of being compared.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(view_bytes(row.oid), expected);
    if (want.dotted != nullptr) {
      // The probe borrows the buffer of expected, which must stay alive and unchanged during the
      // lookup.
      SigilAsnOcts probe{static_cast<uint32_t>(expected.size()), 0, 0, 6, expected.data()};
      EXPECT_EQ(InternalGetAoid(&probe), want.aoid);
    }
  }
}

// OIDs the library must not know, encoded by OpenSSL.
TEST(AoidTable, NeighboursOfKnownIdentifiersAreUnknown) {
  for (const char *dotted : {"1.2.840.10045.2.1", "1.2.840.113549.1.1.5", "2.16.840.1.101.3.4.2.4", "1.3.6.1.5.5.7.3.1",
                             "1.2.840.113549.1.7.1", "2.5.4.5"}) {
    const Bytes b = oid_bytes(dotted);
    SigilAsnOcts probe{static_cast<uint32_t>(b.size()), 0, 0, 6, b.data()};
    EXPECT_EQ(InternalGetAoid(&probe), 0u) << dotted;
  }
}

// The digest and key kind the library gives each signature algorithm are
// the ones OpenSSL's signature-algorithm table pairs with it.
TEST(AoidTable, SignatureAlgorithmsMapAsOpenSslPairsThem) {
  // Digests are recognised by their encoded bytes, then translated to the library's numbers 43, 44
  // and 45.
  const Bytes sha256 = oid_bytes("2.16.840.1.101.3.4.2.1"), sha384 = oid_bytes("2.16.840.1.101.3.4.2.2"),
              sha512 = oid_bytes("2.16.840.1.101.3.4.2.3");
  int checked = 0;
  for (const Row &row : kRows) {
    if (row.dotted == nullptr) continue;
    const int nid = OBJ_txt2nid(row.dotted);
    int md_nid = NID_undef, pkey_nid = NID_undef;
    // Only signature algorithms have a digest and key pairing, so digests, curves and attribute
    // types drop out here, as do rows for which OpenSSL has no NID.
    if (nid == NID_undef || !OBJ_find_sigid_algs(nid, &md_nid, &pkey_nid)) continue;
    SCOPED_TRACE(row.name);
    ++checked;
    const Bytes oid = oid_bytes(row.dotted);
    SigilAsnOcts view{static_cast<uint32_t>(oid.size()), 0, 0, 6, oid.data()};
    // RSASSA-PSS names its digest in its parameters, not in its OID. OpenSSL therefore reports
    // NID_undef, and the expected digest number is 0.
    const Bytes md = md_nid == NID_undef ? Bytes{} : obj_bytes(OBJ_nid2obj(md_nid));
    const uint32_t digest = md == sha256 ? 43u : md == sha384 ? 44u : md == sha512 ? 45u : 0u;
    EXPECT_EQ(InternalGetDigestAoid(&view), digest);
    // Row 63, SHA-256 with RSA, expects digest 43 and kind 53; row 413, SHA-384 with ECDSA,
    // expects 44 and 400. The kind is chosen by NID because OpenSSL's EC key OID,
    // 1.2.840.10045.2.1, is not the one in row 400.
    const uint32_t kind = pkey_nid == NID_rsaEncryption          ? 53u
                          : pkey_nid == NID_rsassaPss            ? 62u
                          : pkey_nid == NID_X9_62_id_ecPublicKey ? 400u
                                                                 : 0u;
    EXPECT_EQ(InternalGetKeyKind(&view), kind);
  }
  // Rows are skipped silently above, so without this count the test could pass having compared
  // nothing. The seven are rows 62 to 65 and 412 to 414.
  EXPECT_EQ(checked, 7);  // three RSA, three ECDSA, RSASSA-PSS
}

}  // namespace
}  // namespace interop
