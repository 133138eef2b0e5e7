/*
 * Identifies ASN.1 object identifiers by comparing their content bytes with a fixed table, and
 * reduces the resulting numbers to a key kind or a digest. The lookups share one linear search
 * built on the octet comparison, which in turn rests on a constant-time byte compare. A last
 * routine builds bounded name text for certificate attributes.
 */
#include "sigil/asn1/aoid.h"

#include <openssl/crypto.h>

#include "bounded/bounded.h"
#include "sigil/asn1/records.h"
#include "sigil/log.h"
#include "sigil/result.h"

uint32_t InternalMemCmp(const void *a, const void *b, uint32_t n) {
  if (a == nullptr || b == nullptr) {
    return SIGIL_ERR_PARAM;
  }
  return static_cast<uint32_t>(CRYPTO_memcmp(a, b, n));
}

int32_t InternalCompareOcts(const SigilAsnOcts *a, const SigilAsnOcts *b) {
  // Two NULL views are not equal: they fall through to the -1 below.
  if (a == b && a != nullptr) {
    return 0;
  }
  if (a == nullptr || b == nullptr || a->length != b->length) {
    return -1;
  }
  // Tested before the NULL check, so two views without data and with equal lengths count as equal.
  if (a->data == b->data) {
    return 0;
  }
  if (a->data == nullptr || b->data == nullptr) {
    return 1;
  }
  return InternalMemCmp(a->data, b->data, a->length) == 0 ? 0 : 1;
}

uint32_t InternalGetAoid(const SigilAsnOcts *oid) {
  if (oid == nullptr || oid->data == nullptr) {
    return AOID_UNKNOWN;
  }
  for (uint32_t i = 0; i < SIGIL_AOID_ROWS; i++) {
    if (InternalCompareOcts(&SigilAoidTable[i].oid, oid) == 0) {
      return SigilAoidTable[i].aoid;
    }
  }
  return AOID_UNKNOWN;
}

const SigilAoidRow *InternalFindAoidRow(uint32_t aoid) {
  for (uint32_t i = 0; i < SIGIL_AOID_ROWS; i++) {
    if (SigilAoidTable[i].aoid == aoid) {
      return &SigilAoidTable[i];
    }
  }
  return nullptr;
}

uint32_t InternalGetKeyKind(const SigilAsnOcts *oid) {
  switch (InternalGetAoid(oid)) {
    case AOID_RSA:
    case AOID_SHA256WITHRSAENCRYPTION:
    case AOID_SHA384WITHRSAENCRYPTION:
    case AOID_SHA512WITHRSAENCRYPTION:
      return AOID_RSA;
    case AOID_ECDSA:
    case AOID_SHA256WITHECDSA:
    case AOID_SHA384WITHECDSA:
    case AOID_SHA512WITHECDSA:
      return AOID_ECDSA;
    // RSASSA-PSS stays a kind of its own and is not folded into AOID_RSA.
    case AOID_RSASSAPSS:
      return AOID_RSASSAPSS;
    default:
      return AOID_UNKNOWN;
  }
}

uint32_t InternalGetDigestAoid(const SigilAsnOcts *oid) {
  switch (InternalGetAoid(oid)) {
    case AOID_SHA256:
    case AOID_SHA256WITHRSAENCRYPTION:
    case AOID_SHA256WITHECDSA:
      return AOID_SHA256;
    case AOID_SHA384:
    case AOID_SHA384WITHRSAENCRYPTION:
    case AOID_SHA384WITHECDSA:
      return AOID_SHA384;
    case AOID_SHA512:
    case AOID_SHA512WITHRSAENCRYPTION:
    case AOID_SHA512WITHECDSA:
      return AOID_SHA512;
    default:
      return AOID_UNKNOWN;
  }
}

void InternalCopyNameAttr(char *buffer, const SigilAttrTypeValue *attr, const char *prefix) {
  if (buffer == nullptr || attr == nullptr) {
    return;
  }
  const uint32_t prefixLength = str_len_safe(prefix);
  if (strncpy_s(buffer, SIGIL_NAME_ATTR_TEXT, prefix != nullptr ? prefix : "", prefixLength) != EOK) {
    return;
  }
  uint32_t valueLength = attr->value.length;
  // The prefix copy succeeded, so prefixLength is below 128 and the subtraction cannot wrap. With
  // a prefix of 3 characters, a value of 125 bytes or more is cut to 124, which puts the NUL at
  // index 127.
  if (valueLength >= SIGIL_NAME_ATTR_TEXT - prefixLength) {
    SIGIL_LOG_MSG(SIGIL_LOG_NOTICE, "InternalGetMaxAttrLen", SIGIL_ERR_ATTR_TEXT_CUT,
                  "attribute name too long, which is invalid.");
    valueLength = SIGIL_NAME_ATTR_TEXT - 1 - prefixLength;
  }
  // An empty value may come without data, so memcpy_s is not called for it.
  if (valueLength == 0) {
    buffer[prefixLength] = '\0';
    return;
  }
  if (memcpy_s(buffer + prefixLength, SIGIL_NAME_ATTR_TEXT - prefixLength, attr->value.data, valueLength) == EOK) {
    buffer[prefixLength + valueLength] = '\0';
  }
}
