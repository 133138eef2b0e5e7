// The object identifiers the library knows (AOID numbers, 0 unknown) and the
// small mappings and comparisons built on them.
#ifndef TESSARIN_SIGIL_ASN1_AOID_H
#define TESSARIN_SIGIL_ASN1_AOID_H

#include <stdint.h>

#include "sigil/asn1/types.h"

#define AOID_UNKNOWN 0u
#define AOID_SHA256 43u
#define AOID_SHA384 44u
#define AOID_SHA512 45u
#define AOID_RSA 53u
#define AOID_RSASSAPSS 62u
#define AOID_SHA256WITHRSAENCRYPTION 63u
#define AOID_SHA384WITHRSAENCRYPTION 64u
#define AOID_SHA512WITHRSAENCRYPTION 65u
#define AOID_AT_COMMONNAME 161u
#define AOID_AT_LOCALITYNAME 162u
#define AOID_AT_STATEORPROVINCENAME 163u
#define AOID_AT_ORGANIZATIONNAME 164u
#define AOID_AT_ORGANIZATIONALUNITNAME 165u
#define AOID_AT_COUNTRYNAME 168u
#define AOID_PKCS9_AT_EMAILADDRESS 172u
#define AOID_CE_KEYUSAGE 176u
#define AOID_CE_BASICCONSTRAINTS 184u
#define AOID_CE_EXTKEYUSAGE 188u
#define AOID_KP_CODESIGNING 192u
#define AOID_KP_TIMESTAMPING 193u
#define AOID_CE_ISSUINGDISTRIBUTIONPOINT 202u
#define AOID_CE_CRLNUMBER 203u
#define AOID_CE_CRLREASONS 204u
#define AOID_PKCS7_SIGNEDDATA 264u
#define AOID_PKCS7_TSTINFO 265u
#define AOID_CT_ANIMAJSONVOUCHER 266u
#define AOID_PKCS9_AT_MESSAGEDIGEST 271u
#define AODI_PKCS9_AT_CONTENTTYPE 272u
#define AOID_PKCS9_AT_TIMESTAMP_TOKEN 307u
#define AOID_QX_KP_VOUCHERSIGNING 372u
#define AOID_QX_KP_RELEASESIGNING 373u
#define AOID_ECDSA 400u
#define AOID_SHA256WITHECDSA 412u
#define AOID_SHA384WITHECDSA 413u
#define AOID_SHA512WITHECDSA 414u
#define AOID_NIST_CURVE_P256 407u
#define AOID_BRAINPOOL_CURVE_P256 408u
#define AOID_NIST_CURVE_P384 420u
#define AOID_BRAINPOOL_CURVE_P384 422u
#define AOID_NIST_CURVE_P512 421u
#define AOID_BRAINPOOL_CURVE_P512 423u

// One row: the AOID, the OID's content bytes (class 0, primitive, tag 6)
// and the row's name.
struct SigilAoidRow {
  uint32_t aoid;
  SigilAsnOcts oid;
  const char *name;
};

#define SIGIL_AOID_ROWS 42u
// Searched in this order.
extern const SigilAoidRow SigilAoidTable[SIGIL_AOID_ROWS];

// The AOID of the first row whose OID bytes equal the view (class and tag not
// looked at); 0 for NULL or no match.
uint32_t InternalGetAoid(const SigilAsnOcts *oid);
// The row of an AOID, or NULL.
const SigilAoidRow *InternalFindAoidRow(uint32_t aoid);
// Key kind of a signature or key algorithm OID: AOID_RSA, AOID_RSASSAPSS,
// AOID_ECDSA, or 0.
uint32_t InternalGetKeyKind(const SigilAsnOcts *oid);
// Digest of a digest or signature algorithm OID: AOID_SHA256/384/512, or 0
// (RSASSA-PSS included: its digest is in its parameters).
uint32_t InternalGetDigestAoid(const SigilAsnOcts *oid);
// 0 when equal (same record, or equal lengths and same pointer or bytes);
// -1 for a NULL view or different lengths; another nonzero value otherwise.
// Class, constructed bit and tag are not compared.
[[nodiscard]] int32_t InternalCompareOcts(const SigilAsnOcts *a, const SigilAsnOcts *b);
// Constant-time comparison of n bytes (CRYPTO_memcmp): 0 when equal;
// SIGIL_ERR_PARAM for a NULL a or b.
[[nodiscard]] uint32_t InternalMemCmp(const void *a, const void *b, uint32_t n);

#define SIGIL_NAME_ATTR_TEXT 128u
// buffer = prefix + the attribute's value bytes + NUL, cut (with a notice) to
// fit 128 bytes. A prefix that cannot be copied leaves only what strncpy_s left.
void InternalCopyNameAttr(char *buffer, const struct SigilAttrTypeValue *attr, const char *prefix);

#endif
