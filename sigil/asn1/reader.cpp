/*
 * Steps through DER input one header at a time. InternalReadByte is the one place that fetches a
 * byte, and tag and length decoding build on it, so the end of input is checked there. A
 * successful length decode leaves the reader at the first content byte, with the whole content
 * known to lie inside the buffer.
 */
#include "sigil/asn1/reader.h"

#include "sigil/asn1/aoid.h"
#include "sigil/log.h"
#include "sigil/result.h"

#define SIGIL_DER_HIGH_TAG 0x1Fu
#define SIGIL_DER_LONG_FORM 0x80u

uint32_t InternalReadByte(SigilAsnReader *reader, uint8_t *out) {
  if (reader == nullptr || out == nullptr) {
    return SIGIL_ERR_PARAM;
  }
  if (reader->pos >= reader->size) {
    return SIGIL_ERR_READ_PAST_END;
  }
  *out = reader->data[reader->pos];
  reader->pos++;
  return SIGIL_OK;
}

uint32_t InternalReaderSkip(SigilAsnReader *reader, int32_t delta) {
  if (reader == nullptr) {
    return SIGIL_ERR_PARAM;
  }
  // Signed 64-bit arithmetic keeps the sum from wrapping: position 2 with delta -3 gives -1 and is
  // refused, while landing exactly on size is allowed.
  const int64_t target = static_cast<int64_t>(reader->pos) + delta;
  if (target < 0 || target > static_cast<int64_t>(reader->size)) {
    return SIGIL_ERR_GENERIC;
  }
  reader->pos = static_cast<uint32_t>(target);
  return SIGIL_OK;
}

uint32_t InternalDecTag(SigilAsnReader *reader, SigilAsnIdent *ident) {
  if (ident == nullptr) {
    return SIGIL_ERR_PARAM;
  }
  uint8_t octet = 0;
  const uint32_t rc = InternalReadByte(reader, &octet);
  if (rc != SIGIL_OK) {
    return rc;
  }
  // For example, 0xA3 splits into class 2, constructed 1 and tag 3.
  ident->cls = octet >> 6;
  ident->constructed = (octet >> 5) & 1u;
  ident->tag = octet & SIGIL_DER_HIGH_TAG;
  return ident->tag == SIGIL_DER_HIGH_TAG ? SIGIL_ERR_DER_TAG : SIGIL_OK;
}

uint32_t InternalDecLen(SigilAsnReader *reader, uint32_t *length) {
  if (length == nullptr) {
    return SIGIL_ERR_PARAM;
  }
  uint8_t first = 0;
  uint32_t rc = InternalReadByte(reader, &first);
  if (rc != SIGIL_OK) {
    return rc;
  }
  uint32_t value = first;
  if (first >= SIGIL_DER_LONG_FORM) {
    const uint32_t octets = first & 0x7Fu;
    // A count of 0 is the indefinite form; four octets are the most that value can hold without
    // losing high bits. 82 01 00 gives 256.
    if (octets == 0 || octets > SIGIL_DER_MAX_LEN_OCTETS) {
      SIGIL_LOG_MSG(SIGIL_LOG_NOTICE, "InternalDecLen", SIGIL_ERR_DER_LENGTH, "indefinit length not supported.");
      return SIGIL_ERR_DER_LENGTH;
    }
    value = 0;
    for (uint32_t i = 0; i < octets; i++) {
      uint8_t next = 0;
      rc = InternalReadByte(reader, &next);
      if (rc != SIGIL_OK) {
        return rc;
      }
      value = (value << 8) | next;
    }
  }
  // Subtracting avoids the overflow that pos + value could suffer; it relies on pos never
  // exceeding size.
  if (value > reader->size - reader->pos) {
    SIGIL_LOG_MSG(SIGIL_LOG_ERROR, "InternalDecLen", SIGIL_ERR_DER_LENGTH, "overflow length.");
    return SIGIL_ERR_DER_LENGTH;
  }
  *length = value;
  return SIGIL_OK;
}

uint32_t InternalDecExpectTagLen(SigilAsnReader *reader, uint32_t itemTag, uint16_t tagging, uint32_t constructed,
                                 uint32_t universalTag, uint32_t *length, SigilAsnIdent *ident) {
  uint32_t rc = InternalDecTag(reader, ident);
  if (rc != SIGIL_OK) {
    return rc;
  }
  SigilAsnIdent expected = {SIGIL_ASN_UNIVERSAL, constructed, universalTag};
  if (tagging == SIGIL_TAGGING_IMPLICIT) {
    expected = {SIGIL_ASN_CONTEXT, constructed, itemTag};
  }
  // The constructed bit takes part in the comparison, and there are no wildcards as in
  // TlvIdentMatches.
  if (InternalMemCmp(ident, &expected, sizeof(expected)) != 0) {
    return SIGIL_ERR_DER_TAG;
  }
  rc = InternalDecLen(reader, length);
  return rc;
}
