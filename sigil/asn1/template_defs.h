// Shorthand for writing the template tables (used only by templates_*.cpp).
#ifndef TESSARIN_SIGIL_ASN1_TEMPLATE_DEFS_H
#define TESSARIN_SIGIL_ASN1_TEMPLATE_DEFS_H

#include <stddef.h>

#include "sigil/asn1/decoder.h"
#include "sigil/asn1/records.h"
#include "sigil/asn1/templates.h"

#define SIGIL_OPT SIGIL_ITEM_OPTIONAL
#define SIGIL_DEF SIGIL_ITEM_DEFAULT
#define SIGIL_PEEK SIGIL_ITEM_PEEK
#define SIGIL_HDR SIGIL_ITEM_KEEP_HEADER
#define SIGIL_SKIP SIGIL_ITEM_PARSE_ONLY

#define SIGIL_CODEC(slot) (&SigilAsnCodecTable[(slot)])
#define SIGIL_COUNT_OF(array) static_cast<uint32_t>(sizeof(array) / sizeof((array)[0]))

// A component stored into Record::field.
#define SIGIL_FIELD(tpl, Record, field, tagging, tag, flags) \
  { &(tpl), (tag), (tagging), (flags), static_cast<uint32_t>(offsetof(Record, field)), 0 }
// A component checked and skipped.
#define SIGIL_SKIPPED(tpl, tagging, tag, flags) \
  { &(tpl), (tag), (tagging), (SIGIL_SKIP | (flags)), 0, 0 }
// A component that fills the whole record (records of one field).
#define SIGIL_WHOLE(tpl, tagging, tag, flags) \
  { &(tpl), (tag), (tagging), (flags), 0, 0 }
// The element item of a SEQUENCE OF / SET OF with its capacity.
#define SIGIL_ELEMENT(tpl, flags, capacity) \
  { &(tpl), 0, SIGIL_TAGGING_NONE, (flags), 0, (capacity) }
// An entry of a by-AOID list.
#define SIGIL_BY_AOID(tpl, aoid, Record, field, flags) \
  { &(tpl), (aoid), SIGIL_TAGGING_NONE, (flags), static_cast<uint32_t>(offsetof(Record, field)), 0 }

// Constructed templates: universal, constructed.
#define SIGIL_SEQUENCE_TPL(items, Record) \
  { (items), SIGIL_CODEC(SIGIL_CODEC_SEQUENCE), 0, 1, SIGIL_TAG_SEQUENCE, SIGIL_COUNT_OF(items), sizeof(Record) }
#define SIGIL_LIST_TPL(items, tag, Record) \
  { (items), SIGIL_CODEC(SIGIL_CODEC_SEQ_OF), 0, 1, (tag), SIGIL_COUNT_OF(items), sizeof(Record) }
#define SIGIL_BY_AOID_TPL(items, tag, Record) \
  { (items), SIGIL_CODEC(SIGIL_CODEC_BY_AOID), 0, 1, (tag), SIGIL_COUNT_OF(items), sizeof(Record) }

// SEQUENCE OF records keep their array where the codec looks for it.
#define SIGIL_CHECK_LIST(Record, array) \
  static_assert(offsetof(Record, array) == SIGIL_SEQOF_ITEMS_OFFSET, #Record " array misplaced")

#endif
