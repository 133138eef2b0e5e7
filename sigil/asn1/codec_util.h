// Helpers shared by the codecs (internal to the decoder).
#ifndef TESSARIN_SIGIL_ASN1_CODEC_UTIL_H
#define TESSARIN_SIGIL_ASN1_CODEC_UTIL_H

#include <stdint.h>

#include "sigil/asn1/types.h"

// The decode function of a template, or NULL when it has none.
inline SigilAsnDecodeFn InternalCodecOf(const SigilAsnTemplate *type) {
  if (type == nullptr || type->codec == nullptr) {
    return nullptr;
  }
  return type->codec->decode;
}

// Runs a codec body and, when it fails, puts the reader back where it began:
// every codec keeps that promise through this one place.
template <SigilAsnDecodeFn Body>
uint32_t InternalRewindOnFailure(SigilAsnReader *reader, void *dest, uint32_t *used, const SigilAsnTemplateItem *item) {
  const uint32_t start = reader != nullptr ? reader->pos : 0;
  const uint32_t rc = Body(reader, dest, used, item);
  if (rc != 0 && reader != nullptr) {
    reader->pos = start;
  }
  return rc;
}

// The field of an item inside its parent record; NULL for parse-only items.
inline void *InternalItemField(void *record, const SigilAsnTemplateItem *item) {
  if ((item->flags & SIGIL_ITEM_PARSE_ONLY) != 0 || record == nullptr) {
    return nullptr;
  }
  return static_cast<uint8_t *>(record) + item->offset;
}

inline bool InternalItemMayBeMissing(const SigilAsnTemplateItem *item) {
  return (item->flags & (SIGIL_ITEM_OPTIONAL | SIGIL_ITEM_DEFAULT)) != 0;
}

#endif
