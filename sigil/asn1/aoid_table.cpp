/*
 * Holds the constant table that ties each AOID number to the encoded bytes of its object
 * identifier and to a printable name. The byte arrays come first and the rows then point into
 * them, taking each length with sizeof, so the bytes and their length cannot drift apart. Lookups
 * walk the rows from the top and compare whole byte strings, which makes the first matching row
 * win. Adding an identifier takes an array, a row, an AOID number and a higher SIGIL_AOID_ROWS.
 */
#include "sigil/asn1/aoid.h"

namespace {

// Content bytes of each identifier (X.690, without identifier and length).
const uint8_t kOid0[] = {0xFF};                                                    // unknown
// The number in each array name is the AOID it serves. The first byte packs two arcs as 40 * first
// + second, here 2 * 40 + 16 = 96 = 0x60. Larger arcs are split into 7-bit groups with the top bit
// set on all but the last byte: 0x86 0x48 is 6 * 128 + 72 = 840. The three SHA-2 digests differ in
// the last byte alone.
const uint8_t kOid43[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01};   // 2.16.840.1.101.3.4.2.1
const uint8_t kOid44[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x02};   // 2.16.840.1.101.3.4.2.2
const uint8_t kOid45[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x03};   // 2.16.840.1.101.3.4.2.3
// The prefix shared by the PKCS identifiers: 0x2A is 1 * 40 + 2, and 0x86 0xF7 0x0D is 6 * 16384 +
// 119 * 128 + 13 = 113549. This entry is the plain RSA key algorithm, which names no digest.
const uint8_t kOid53[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};   // 1.2.840.113549.1.1.1
// RSASSA-PSS, whose last arc 10 is the single byte 0x0A; the three entries after it are RSA
// signatures with SHA-256, SHA-384 and SHA-512.
const uint8_t kOid62[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0A};   // 1.2.840.113549.1.1.10
const uint8_t kOid63[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0B};   // 1.2.840.113549.1.1.11
const uint8_t kOid64[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0C};   // 1.2.840.113549.1.1.12
const uint8_t kOid65[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0D};   // 1.2.840.113549.1.1.13
// X.520 name attributes under 2.5.4, where 0x55 is 2 * 40 + 5. The last byte follows the
// standard's numbering and not the AOID order, so country name is 6 although its AOID comes after
// the others in this group.
const uint8_t kOid161[] = {0x55, 0x04, 0x03};                                      // 2.5.4.3
const uint8_t kOid162[] = {0x55, 0x04, 0x07};                                      // 2.5.4.7
const uint8_t kOid163[] = {0x55, 0x04, 0x08};                                      // 2.5.4.8
const uint8_t kOid164[] = {0x55, 0x04, 0x0A};                                      // 2.5.4.10
const uint8_t kOid165[] = {0x55, 0x04, 0x0B};                                      // 2.5.4.11
const uint8_t kOid168[] = {0x55, 0x04, 0x06};                                      // 2.5.4.6
// The e-mail attribute belongs to PKCS #9 and not to X.520, hence the long prefix instead of 0x55
// 0x04.
const uint8_t kOid172[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x01};  // 1.2.840.113549.1.9.1
// Certificate and CRL extensions under 2.5.29, where 29 is 0x1D. Key usage, basic constraints and
// extended key usage come first; the CRL ones follow after the two key purposes.
const uint8_t kOid176[] = {0x55, 0x1D, 0x0F};                                      // 2.5.29.15
const uint8_t kOid184[] = {0x55, 0x1D, 0x13};                                      // 2.5.29.19
const uint8_t kOid188[] = {0x55, 0x1D, 0x25};                                      // 2.5.29.37
// Key purposes listed inside an extended key usage extension, not extensions themselves. 0x2B is 1
// * 40 + 3.
const uint8_t kOid192[] = {0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03, 0x03};        // 1.3.6.1.5.5.7.3.3
const uint8_t kOid193[] = {0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03, 0x08};        // 1.3.6.1.5.5.7.3.8
const uint8_t kOid202[] = {0x55, 0x1D, 0x1C};                                      // 2.5.29.28
const uint8_t kOid203[] = {0x55, 0x1D, 0x14};                                      // 2.5.29.20
const uint8_t kOid204[] = {0x55, 0x1D, 0x15};                                      // 2.5.29.21
// The CMS signed-data content type. The next two are contents that such a structure can carry:
// time-stamp information and a JSON voucher.
const uint8_t kOid264[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};  // 1.2.840.113549.1.7.2
const uint8_t kOid265[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D,
                           0x01, 0x09, 0x10, 0x01, 0x04};  // 1.2.840.113549.1.9.16.1.4
const uint8_t kOid266[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D,
                           0x01, 0x09, 0x10, 0x01, 0x28};                          // 1.2.840.113549.1.9.16.1.40
// Signed attributes of CMS: the message digest and, in the next entry, the content type.
const uint8_t kOid271[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x04};  // 1.2.840.113549.1.9.4
const uint8_t kOid272[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x03};  // 1.2.840.113549.1.9.3
// The attribute that carries a time-stamp token. It sits under 16.2 (attributes), while the
// time-stamp information above sits under 16.1 (content types).
const uint8_t kOid307[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D,
                           0x01, 0x09, 0x10, 0x02, 0x0E};  // 1.2.840.113549.1.9.16.2.14
// Key purposes under the private enterprise arc 1.3.6.1.4.1. Two arcs need two bytes each: 0xA6
// 0x43 is 38 * 128 + 67 = 4931, and 0x81 0x49 is 128 + 73 = 201. This entry and the next differ in
// the last byte alone.
const uint8_t kOid372[] = {0x2B, 0x06, 0x01, 0x04, 0x01, 0xA6,
                           0x43, 0x81, 0x49, 0x01, 0x03, 0x02};  // 1.3.6.1.4.1.4931.201.1.3.2
const uint8_t kOid373[] = {0x2B, 0x06, 0x01, 0x04, 0x01, 0xA6,
                           0x43, 0x81, 0x49, 0x01, 0x03, 0x01};                    // 1.3.6.1.4.1.4931.201.1.3.1
// These five bytes are also the start of the three ECDSA signature entries and of the P-256 curve.
// The comparison demands equal lengths, so the short entry cannot match a longer identifier, nor
// the other way round. 0xCE 0x3D is 78 * 128 + 61 = 10045.
const uint8_t kOid400[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D};                          // 1.2.840.10045
const uint8_t kOid412[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x04, 0x03, 0x02};        // 1.2.840.10045.4.3.2
const uint8_t kOid413[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x04, 0x03, 0x03};        // 1.2.840.10045.4.3.3
const uint8_t kOid414[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x04, 0x03, 0x04};        // 1.2.840.10045.4.3.4
const uint8_t kOid407[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07};        // 1.2.840.10045.3.1.7
const uint8_t kOid408[] = {0x2B, 0x24, 0x03, 0x03, 0x02, 0x08, 0x01, 0x01, 0x07};  // 1.3.36.3.3.2.8.1.1.7
const uint8_t kOid420[] = {0x2B, 0x81, 0x04, 0x00, 0x22};                          // 1.3.132.0.34
const uint8_t kOid422[] = {0x2B, 0x24, 0x03, 0x03, 0x02, 0x08, 0x01, 0x01, 0x0B};  // 1.3.36.3.3.2.8.1.1.11
// Arc 35 is the 521-bit curve secp521r1, although its AOID name says P512.
const uint8_t kOid421[] = {0x2B, 0x81, 0x04, 0x00, 0x23};                          // 1.3.132.0.35
const uint8_t kOid423[] = {0x2B, 0x24, 0x03, 0x03, 0x02, 0x08, 0x01, 0x01, 0x0D};  // 1.3.36.3.3.2.8.1.1.13

}  // namespace

// Each view gives the length first and the data pointer last; the arrays have static storage, so
// the pointers stay valid for the whole run. Rows are not sorted by AOID (414 is followed by 407,
// 422 by 421), so a binary search would fail. An initializer with fewer rows than SIGIL_AOID_ROWS
// would still compile and leave zeroed rows at the end.
const SigilAoidRow SigilAoidTable[SIGIL_AOID_ROWS] = {
    {AOID_UNKNOWN, {sizeof(kOid0), 0, 0, SIGIL_TAG_OID, kOid0}, "AOID_UNKNOWN"},
    {AOID_SHA256, {sizeof(kOid43), 0, 0, SIGIL_TAG_OID, kOid43}, "AOID_SHA256"},
    {AOID_SHA384, {sizeof(kOid44), 0, 0, SIGIL_TAG_OID, kOid44}, "AOID_SHA384"},
    {AOID_SHA512, {sizeof(kOid45), 0, 0, SIGIL_TAG_OID, kOid45}, "AOID_SHA512"},
    {AOID_RSA, {sizeof(kOid53), 0, 0, SIGIL_TAG_OID, kOid53}, "AOID_RSA"},
    {AOID_RSASSAPSS, {sizeof(kOid62), 0, 0, SIGIL_TAG_OID, kOid62}, "AOID_RSASSAPSS"},
    {AOID_SHA256WITHRSAENCRYPTION, {sizeof(kOid63), 0, 0, SIGIL_TAG_OID, kOid63}, "AOID_SHA256WITHRSAENCRYPTION"},
    {AOID_SHA384WITHRSAENCRYPTION, {sizeof(kOid64), 0, 0, SIGIL_TAG_OID, kOid64}, "AOID_SHA384WITHRSAENCRYPTION"},
    {AOID_SHA512WITHRSAENCRYPTION, {sizeof(kOid65), 0, 0, SIGIL_TAG_OID, kOid65}, "AOID_SHA512WITHRSAENCRYPTION"},
    {AOID_AT_COMMONNAME, {sizeof(kOid161), 0, 0, SIGIL_TAG_OID, kOid161}, "AOID_AT_COMMONNAME"},
    {AOID_AT_LOCALITYNAME, {sizeof(kOid162), 0, 0, SIGIL_TAG_OID, kOid162}, "AOID_AT_LOCALITYNAME"},
    {AOID_AT_STATEORPROVINCENAME, {sizeof(kOid163), 0, 0, SIGIL_TAG_OID, kOid163}, "AOID_AT_STATEORPROVINCENAME"},
    {AOID_AT_ORGANIZATIONNAME, {sizeof(kOid164), 0, 0, SIGIL_TAG_OID, kOid164}, "AOID_AT_ORGANIZATIONNAME"},
    {AOID_AT_ORGANIZATIONALUNITNAME, {sizeof(kOid165), 0, 0, SIGIL_TAG_OID, kOid165}, "AOID_AT_ORGANIZATIONALUNITNAME"},
    {AOID_AT_COUNTRYNAME, {sizeof(kOid168), 0, 0, SIGIL_TAG_OID, kOid168}, "AOID_AT_COUNTRYNAME"},
    {AOID_PKCS9_AT_EMAILADDRESS, {sizeof(kOid172), 0, 0, SIGIL_TAG_OID, kOid172}, "AOID_PKCS9_AT_EMAILADDRESS"},
    {AOID_CE_KEYUSAGE, {sizeof(kOid176), 0, 0, SIGIL_TAG_OID, kOid176}, "AOID_CE_KEYUSAGE"},
    {AOID_CE_BASICCONSTRAINTS, {sizeof(kOid184), 0, 0, SIGIL_TAG_OID, kOid184}, "AOID_CE_BASICCONSTRAINTS"},
    {AOID_CE_EXTKEYUSAGE, {sizeof(kOid188), 0, 0, SIGIL_TAG_OID, kOid188}, "AOID_CE_EXTKEYUSAGE"},
    {AOID_KP_CODESIGNING, {sizeof(kOid192), 0, 0, SIGIL_TAG_OID, kOid192}, "AOID_KP_CODESIGNING"},
    {AOID_KP_TIMESTAMPING, {sizeof(kOid193), 0, 0, SIGIL_TAG_OID, kOid193}, "AOID_KP_TIMESTAMPING"},
    {AOID_CE_ISSUINGDISTRIBUTIONPOINT,
     {sizeof(kOid202), 0, 0, SIGIL_TAG_OID, kOid202},
     "AOID_CE_ISSUINGDISTRIBUTIONPOINT"},
    {AOID_CE_CRLNUMBER, {sizeof(kOid203), 0, 0, SIGIL_TAG_OID, kOid203}, "AOID_CE_CRLNUMBER"},
    {AOID_CE_CRLREASONS, {sizeof(kOid204), 0, 0, SIGIL_TAG_OID, kOid204}, "AOID_CE_CRLREASONS"},
    {AOID_PKCS7_SIGNEDDATA, {sizeof(kOid264), 0, 0, SIGIL_TAG_OID, kOid264}, "AOID_PKCS7_SIGNEDDATA"},
    {AOID_PKCS7_TSTINFO, {sizeof(kOid265), 0, 0, SIGIL_TAG_OID, kOid265}, "AOID_PKCS7_TSTINFO"},
    {AOID_CT_ANIMAJSONVOUCHER, {sizeof(kOid266), 0, 0, SIGIL_TAG_OID, kOid266}, "AOID_CT_ANIMAJSONVOUCHER"},
    {AOID_PKCS9_AT_MESSAGEDIGEST, {sizeof(kOid271), 0, 0, SIGIL_TAG_OID, kOid271}, "AOID_PKCS9_AT_MESSAGEDIGEST"},
    {AODI_PKCS9_AT_CONTENTTYPE, {sizeof(kOid272), 0, 0, SIGIL_TAG_OID, kOid272}, "AODI_PKCS9_AT_CONTENTTYPE"},
    {AOID_PKCS9_AT_TIMESTAMP_TOKEN, {sizeof(kOid307), 0, 0, SIGIL_TAG_OID, kOid307}, "AOID_PKCS9_AT_TIMESTAMP_TOKEN"},
    {AOID_QX_KP_VOUCHERSIGNING, {sizeof(kOid372), 0, 0, SIGIL_TAG_OID, kOid372}, "AOID_QX_KP_VOUCHERSIGNING"},
    {AOID_QX_KP_RELEASESIGNING, {sizeof(kOid373), 0, 0, SIGIL_TAG_OID, kOid373}, "AOID_QX_KP_RELEASESIGNING"},
    {AOID_ECDSA, {sizeof(kOid400), 0, 0, SIGIL_TAG_OID, kOid400}, "AOID_ECDSA"},
    {AOID_SHA256WITHECDSA, {sizeof(kOid412), 0, 0, SIGIL_TAG_OID, kOid412}, "AOID_SHA256WITHECDSA"},
    {AOID_SHA384WITHECDSA, {sizeof(kOid413), 0, 0, SIGIL_TAG_OID, kOid413}, "AOID_SHA384WITHECDSA"},
    {AOID_SHA512WITHECDSA, {sizeof(kOid414), 0, 0, SIGIL_TAG_OID, kOid414}, "AOID_SHA512WITHECDSA"},
    {AOID_NIST_CURVE_P256, {sizeof(kOid407), 0, 0, SIGIL_TAG_OID, kOid407}, "AOID_NIST_CURVE_P256"},
    {AOID_BRAINPOOL_CURVE_P256, {sizeof(kOid408), 0, 0, SIGIL_TAG_OID, kOid408}, "AOID_BRAINPOOL_CURVE_P256"},
    {AOID_NIST_CURVE_P384, {sizeof(kOid420), 0, 0, SIGIL_TAG_OID, kOid420}, "AOID_NIST_CURVE_P384"},
    {AOID_BRAINPOOL_CURVE_P384, {sizeof(kOid422), 0, 0, SIGIL_TAG_OID, kOid422}, "AOID_BRAINPOOL_CURVE_P384"},
    {AOID_NIST_CURVE_P512, {sizeof(kOid421), 0, 0, SIGIL_TAG_OID, kOid421}, "AOID_NIST_CURVE_P512"},
    {AOID_BRAINPOOL_CURVE_P512, {sizeof(kOid423), 0, 0, SIGIL_TAG_OID, kOid423}, "AOID_BRAINPOOL_CURVE_P512"},
};
