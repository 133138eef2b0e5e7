// The DER decoder's basic types: a view into the input, the reader, and the
// constant template tables that drive the codecs.
#ifndef TESSARIN_SIGIL_ASN1_TYPES_H
#define TESSARIN_SIGIL_ASN1_TYPES_H

#include <stdint.h>

// Identifier classes.
#define SIGIL_ASN_UNIVERSAL 0u
#define SIGIL_ASN_APPLICATION 1u
#define SIGIL_ASN_CONTEXT 2u
#define SIGIL_ASN_PRIVATE 3u

// Universal tags the library names.
#define SIGIL_TAG_BOOLEAN 1u
#define SIGIL_TAG_INTEGER 2u
#define SIGIL_TAG_BIT_STRING 3u
#define SIGIL_TAG_OCTET_STRING 4u
#define SIGIL_TAG_NULL 5u
#define SIGIL_TAG_OID 6u
#define SIGIL_TAG_ENUMERATED 10u
#define SIGIL_TAG_SEQUENCE 16u
#define SIGIL_TAG_SET 17u
#define SIGIL_TAG_UTC_TIME 23u
#define SIGIL_TAG_GENERALIZED_TIME 24u

// Wildcards of a raw TLV template: any class / constructed bit, any tag.
#define SIGIL_ASN_ANY 0xFFFFFFFEu
#define SIGIL_ASN_ANY_TAG 100u
// The tag a small-integer codec expects when its item has no type.
#define SIGIL_ASN_NO_TYPE_TAG 101u

// A decoded value: a view into the input, never a copy. data is NULL when
// the value is absent or empty. Valid only while the input buffer lives.
struct SigilAsnOcts {
  uint32_t length;
  uint32_t cls;
  uint32_t constructed;
  uint32_t tag;
  const uint8_t *data;
};

// One identifier octet, split.
struct SigilAsnIdent {
  uint32_t cls;          // bits 7-6
  uint32_t constructed;  // bit 5
  uint32_t tag;          // bits 4-0
};

// Cursor over one buffer: 0 <= pos <= size.
struct SigilAsnReader {
  const uint8_t *data;
  uint32_t size;
  uint32_t pos;
};

// Tagging of a template item.
#define SIGIL_TAGGING_NONE 0u
#define SIGIL_TAGGING_EXPLICIT 1u
#define SIGIL_TAGGING_IMPLICIT 2u

// Item flags.
#define SIGIL_ITEM_OPTIONAL 0x01u     // may be missing; a failing component is skipped
#define SIGIL_ITEM_PEEK 0x02u         // raw TLV: recorded, reader left at the element
#define SIGIL_ITEM_KEEP_HEADER 0x04u  // raw TLV: the view covers identifier and length too
#define SIGIL_ITEM_DEFAULT 0x10u      // as optional; missing leaves the field 0
#define SIGIL_ITEM_PARSE_ONLY 0x20u   // checked and skipped, nothing stored

struct SigilAsnTemplate;

// One component of a constructed type.
struct SigilAsnTemplateItem {
  const SigilAsnTemplate *type;
  uint32_t tag;       // context tag (EXPLICIT/IMPLICIT), or the AOID in a by-AOID list
  uint16_t tagging;   // SIGIL_TAGGING_*
  uint16_t flags;     // SIGIL_ITEM_*
  uint32_t offset;    // of the field inside the parent record
  uint64_t maxCount;  // element item of a SEQUENCE OF / SET OF: the array capacity
};

// Every codec: decode one element at the reader into dest (NULL only for a
// parse-only item). On success *used is the bytes taken (0 for a peek); on
// failure the reader is back where the codec started and dest may hold part
// of a value (the SEQUENCE walker clears a skipped component's field, and
// InternalDecodeByTemplate frees a failed record).
typedef uint32_t (*SigilAsnDecodeFn)(SigilAsnReader *reader, void *dest, uint32_t *used,
                                     const SigilAsnTemplateItem *item);

// One slot of the codec table; an empty slot holds NULL.
struct SigilAsnCodec {
  SigilAsnDecodeFn decode;
};

// A constant descriptor of one ASN.1 type.
struct SigilAsnTemplate {
  const SigilAsnTemplateItem *items;
  const SigilAsnCodec *codec;
  uint32_t cls;          // SIGIL_ASN_ANY: any (raw TLV only)
  uint32_t constructed;  // SIGIL_ASN_ANY: either (raw TLV only)
  uint32_t tag;          // SIGIL_ASN_ANY_TAG: any (raw TLV only)
  uint32_t itemCount;
  uint32_t recordSize;  // the record a top-level decode allocates
};

// A SEQUENCE OF / SET OF field is {u32 count; elements}; the elements start
// at this offset (every element record holds pointers).
#define SIGIL_SEQOF_ITEMS_OFFSET 8u

#endif
