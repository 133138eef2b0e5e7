// The codecs of single elements: raw TLV views, BIT STRINGs and small integers.
#include "bounded/bounded.h"
#include "sigil/asn1/codec_util.h"
#include "sigil/asn1/decoder.h"
#include "sigil/asn1/reader.h"
#include "sigil/log.h"
#include "sigil/result.h"

#define SIGIL_SMALL_INT_MAX_BYTES 4u
#define SIGIL_BOOLEAN_TRUE 0xFFu

namespace {

// Compares an identifier with what the template allows; SIGIL_ASN_ANY and SIGIL_ASN_ANY_TAG match
// everything. The constructed bit is judged by the type even under IMPLICIT tagging, because that
// tagging replaces only the class and number.
bool TlvIdentMatches(const SigilAsnIdent &ident, const SigilAsnTemplateItem *item, const SigilAsnTemplate *type) {
  const bool constructedOk = type->constructed == SIGIL_ASN_ANY || ident.constructed == type->constructed;
  if (item->tagging == SIGIL_TAGGING_IMPLICIT) {
    return ident.cls == SIGIL_ASN_CONTEXT && constructedOk &&
           (item->tag == SIGIL_ASN_ANY_TAG || ident.tag == item->tag);
  }
  return (type->cls == SIGIL_ASN_ANY || ident.cls == type->cls) && constructedOk &&
         (type->tag == SIGIL_ASN_ANY_TAG || ident.tag == type->tag);
}

// Records where one element lies instead of copying it. With a null item, or an item without a
// type, no identifier is checked. Error returns do not restore the position, so callers go through
// InternalDecTlv.
[[nodiscard]] uint32_t DecTlvBody(SigilAsnReader *reader, void *dest, uint32_t *used,
                                  const SigilAsnTemplateItem *item) {
  const bool parseOnly = item != nullptr && (item->flags & SIGIL_ITEM_PARSE_ONLY) != 0;
  if (used == nullptr || reader == nullptr || (!parseOnly && dest == nullptr)) {
    return SIGIL_ERR_PARAM;
  }
  SigilAsnOcts *view = parseOnly ? nullptr : static_cast<SigilAsnOcts *>(dest);
  const SigilAsnTemplate *type = item != nullptr ? item->type : nullptr;
  const uint16_t flags = item != nullptr ? item->flags : 0;
  const uint32_t start = reader->pos;
  SigilAsnIdent ident = {};
  uint32_t rc = InternalDecTag(reader, &ident);
  if (rc != SIGIL_OK) {
    return rc;
  }
  if (item != nullptr && type != nullptr && !TlvIdentMatches(ident, item, type)) {
    return SIGIL_ERR_DER_RAW_TAG;
  }
  uint32_t length = 0;
  rc = InternalDecLen(reader, &length);
  if (rc != SIGIL_OK) {
    return rc;
  }
  const uint32_t contentStart = reader->pos;
  if (length == 0) {
    if (view != nullptr) {
      view->data = nullptr;
    }
  } else {
    const uint8_t *first = reader->data + contentStart;
    uint32_t recorded = length;
    // The header is counted from the saved start: for 30 03 at offset 10, contentStart is 12 and
    // the view gets 2 + 3 = 5 bytes from offset 10. This branch comes first, so an INTEGER kept
    // with its header retains its leading zero.
    if ((flags & SIGIL_ITEM_KEEP_HEADER) != 0) {
      first = reader->data + start;
      recorded = (contentStart - start) + length;
    } else if (ident.tag == SIGIL_TAG_INTEGER && first[0] == 0x00) {
      // Drops the sign byte, so content 00 80 becomes the one byte 80; the reader still moves by
      // the full length below.
      first++;
      recorded--;
    }
    if (view != nullptr) {
      *view = {recorded, ident.cls, ident.constructed, ident.tag, first};
    }
    reader->pos = contentStart + length;
  }
  if ((flags & SIGIL_ITEM_PEEK) == 0) {
    *used = reader->pos - start;
    return SIGIL_OK;
  }
  // Peeking puts the reader back and reports no bytes used, so the same element can be read again.
  // A parse-only peek has nowhere to store its finding and ends in an error even after a match.
  reader->pos = start;
  *used = 0;
  if (view == nullptr) {
    return SIGIL_ERR_DER_PEEK;
  }
  // item is not null here, because a null item has flags 0 and returned above. Only the reported
  // identifier is replaced by the type's own; the input bytes keep the tag they had.
  if (item->tagging == SIGIL_TAGGING_IMPLICIT) {
    if (type == nullptr) {
      return SIGIL_ERR_DER_PEEK;
    }
    view->cls = type->cls;
    view->constructed = type->constructed;
    view->tag = type->tag;
  }
  return SIGIL_OK;
}

[[nodiscard]] uint32_t DecBitStringBody(SigilAsnReader *reader, void *dest, uint32_t *used,
                                        const SigilAsnTemplateItem *item) {
  if (used == nullptr || item == nullptr || reader == nullptr) {
    return SIGIL_ERR_PARAM;
  }
  const uint32_t start = reader->pos;
  uint32_t length = 0;
  SigilAsnIdent ident = {};
  const uint32_t rc =
      InternalDecExpectTagLen(reader, item->tag, item->tagging, 0, SIGIL_TAG_BIT_STRING, &length, &ident);
  if (rc != SIGIL_OK) {
    return rc;
  }
  // Even a BIT STRING without bits needs its unused-bits octet, and the subtraction below would
  // wrap at 0.
  if (length == 0) {
    return SIGIL_ERR_DER_BIT_STRING;
  }
  const uint32_t contentStart = reader->pos;
  if ((item->flags & SIGIL_ITEM_PARSE_ONLY) == 0) {
    if (dest == nullptr) {
      return SIGIL_ERR_DER_BIT_STRING;
    }
    // The unused-bits octet is not checked: it only starts the value.
    const uint32_t valueLength = length - 1;
    // Content of only the unused-bits octet, as in 03 01 00, succeeds with length 0 and null data;
    // BitsToIntBody relies on that null to reject it.
    const uint8_t *value = valueLength != 0 ? reader->data + contentStart + 1 : nullptr;
    *static_cast<SigilAsnOcts *>(dest) = {valueLength, ident.cls, ident.constructed, ident.tag, value};
  }
  reader->pos = contentStart + length;
  *used = reader->pos - start;
  return SIGIL_OK;
}

// Decodes into a local view first, then folds its one or two bytes into a number, first byte
// highest. Unused bits are not shifted out: 03 02 07 80 gives 0x80.
[[nodiscard]] uint32_t BitsToIntBody(SigilAsnReader *reader, void *dest, uint32_t *used,
                                     const SigilAsnTemplateItem *item) {
  if (dest == nullptr) {
    return SIGIL_ERR_PARAM;
  }
  SigilAsnOcts bits = {};
  const uint32_t rc = InternalDecBitString(reader, &bits, used, item);
  if (rc != SIGIL_OK) {
    return rc;
  }
  if (bits.data == nullptr) {
    SIGIL_LOG_MSG(SIGIL_LOG_ERROR, "SigilBitsToInt", SIGIL_ERR_DER_BIT_STRING, "Decode bits to intger failed.");
    return SIGIL_ERR_DER_BIT_STRING;
  }
  uint32_t value = 0;
  if (bits.length == 1) {
    value = bits.data[0];
  } else if (bits.length == 2) {
    value = (static_cast<uint32_t>(bits.data[0]) << 8) | bits.data[1];
  } else {
    SIGIL_LOG_MSG(SIGIL_LOG_ERROR, "SigilBitsToInt", SIGIL_ERR_DER_BIT_STRING, "unsupported length count");
    return SIGIL_ERR_DER_BIT_STRING;
  }
  *static_cast<uint32_t *>(dest) = value;
  return SIGIL_OK;
}

[[nodiscard]] uint32_t DecSmallIntBody(SigilAsnReader *reader, void *dest, uint32_t *used,
                                       const SigilAsnTemplateItem *item) {
  if (used == nullptr || item == nullptr || reader == nullptr) {
    return SIGIL_ERR_PARAM;
  }
  const uint32_t start = reader->pos;
  // The kind of value comes from the template and not from the input, so an IMPLICIT [1] BOOLEAN
  // still takes the BOOLEAN branch below.
  const uint32_t universalTag = item->type != nullptr ? item->type->tag : SIGIL_ASN_NO_TYPE_TAG;
  uint32_t length = 0;
  SigilAsnIdent ident = {};
  const uint32_t rc = InternalDecExpectTagLen(reader, item->tag, item->tagging, 0, universalTag, &length, &ident);
  if (rc != SIGIL_OK) {
    return rc;
  }
  const uint8_t *content = reader->data + reader->pos;
  if ((item->flags & SIGIL_ITEM_PARSE_ONLY) == 0) {
    // These limits hold only when a value is stored; a parse-only item is skipped whatever its
    // content length.
    if (dest == nullptr || length > SIGIL_SMALL_INT_MAX_BYTES) {
      return SIGIL_ERR_DER_SMALL_INT;
    }
    uint32_t value = 0;
    if (universalTag == SIGIL_TAG_BOOLEAN) {
      if (length != 1) {
        return SIGIL_ERR_DER_BOOLEAN;
      }
      // An octet other than 0xFF, such as 0x01, gives 0 and no error.
      value = content[0] == SIGIL_BOOLEAN_TRUE ? 1u : 0u;
    } else {
      // Never take bytes after the element for an empty value.
      if (length == 0) {
        return SIGIL_ERR_DER_SMALL_INT;
      }
      // The first byte is widened with its sign, so short negative numbers fill the upper bits: FF
      // 7F starts as 0xFFFFFFFF and ends as 0xFFFFFF7F, which is -129, while 00 80 gives 128.
      value = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(content[0])));
      for (uint32_t i = 1; i < length; i++) {
        value = (value << 8) | content[i];
      }
    }
    *static_cast<uint32_t *>(dest) = value;
  }
  reader->pos += length;
  *used = reader->pos - start;
  return SIGIL_OK;
}

}  // namespace

uint32_t InternalDecTlv(SigilAsnReader *reader, void *dest, uint32_t *used, const SigilAsnTemplateItem *item) {
  return InternalRewindOnFailure<DecTlvBody>(reader, dest, used, item);
}

uint32_t InternalDecBitString(SigilAsnReader *reader, void *dest, uint32_t *used, const SigilAsnTemplateItem *item) {
  return InternalRewindOnFailure<DecBitStringBody>(reader, dest, used, item);
}

uint32_t SigilBitsToInt(SigilAsnReader *reader, void *dest, uint32_t *used, const SigilAsnTemplateItem *item) {
  return InternalRewindOnFailure<BitsToIntBody>(reader, dest, used, item);
}

uint32_t InternalDecSmallInt(SigilAsnReader *reader, void *dest, uint32_t *used, const SigilAsnTemplateItem *item) {
  return InternalRewindOnFailure<DecSmallIntBody>(reader, dest, used, item);
}
