// The table-driven DER decoder. A constant template (sigil/asn1/templates.h)
// describes a type; the codecs below walk the input by it into one fixed-size
// record of u32 numbers and SigilAsnOcts views. Nothing is copied out of the
// input: a record's views are valid only while the input buffer lives.
#ifndef TESSARIN_SIGIL_ASN1_DECODER_H
#define TESSARIN_SIGIL_ASN1_DECODER_H

#include <stdint.h>

#include "sigil/asn1/types.h"

// Positions of the codec table (SigilAsnCodecTable), in table order.
enum SigilCodecSlot : uint32_t {
  SIGIL_CODEC_BIT_STRING = 0,  // InternalDecBitString
  SIGIL_CODEC_BITS_TO_INT,     // SigilBitsToInt
  SIGIL_CODEC_EXT_KEY_USAGE,   // InternalDecExtKeyUsage
  SIGIL_CODEC_SMALL_INT,       // InternalDecSmallInt
  SIGIL_CODEC_BY_AOID,         // InternalDecByAoid
  SIGIL_CODEC_TLV,             // InternalDecTlv
  SIGIL_CODEC_SEQUENCE,        // InternalDecSequence
  SIGIL_CODEC_SEQ_OF,          // InternalDecSeqOf
  SIGIL_CODEC_COUNT
};
extern const SigilAsnCodec SigilAsnCodecTable[SIGIL_CODEC_COUNT];

// Extended-key-usage flags that InternalDecExtKeyUsage sets.
#define SIGIL_EKU_CODE_SIGNING 0x8u
#define SIGIL_EKU_TIME_STAMPING 0x40u
#define SIGIL_EKU_VOUCHER_SIGNING 0x200u
#define SIGIL_EKU_RELEASE_SIGNING 0x400u

// The codecs (shape and rewind contract: SigilAsnDecodeFn).
// BIT STRING into a view of its value bytes (after the unused-bits octet).
// Empty content: SIGIL_ERR_DER_BIT_STRING.
[[nodiscard]] uint32_t InternalDecBitString(SigilAsnReader *reader, void *dest, uint32_t *used,
                                            const SigilAsnTemplateItem *item);
// BIT STRING of one or two value bytes into a u32 (b0, or b0 << 8 | b1).
[[nodiscard]] uint32_t SigilBitsToInt(SigilAsnReader *reader, void *dest, uint32_t *used,
                                      const SigilAsnTemplateItem *item);
// ExtKeyUsage: the first purpose's SIGIL_EKU_* flag OR-ed into a u32.
[[nodiscard]] uint32_t InternalDecExtKeyUsage(SigilAsnReader *reader, void *dest, uint32_t *used,
                                              const SigilAsnTemplateItem *item);
// BOOLEAN (0xFF true) or INTEGER / ENUMERATED of 1 to 4 bytes (sign-extended) into a u32.
[[nodiscard]] uint32_t InternalDecSmallInt(SigilAsnReader *reader, void *dest, uint32_t *used,
                                           const SigilAsnTemplateItem *item);
// SEQUENCE OF extensions / SET OF attributes, each entry routed by its AOID to
// the item with that AOID as tag; unknown entries are ignored.
[[nodiscard]] uint32_t InternalDecByAoid(SigilAsnReader *reader, void *dest, uint32_t *used,
                                         const SigilAsnTemplateItem *item);
// Any element as a view (INTEGER views drop one leading 0x00).
[[nodiscard]] uint32_t InternalDecTlv(SigilAsnReader *reader, void *dest, uint32_t *used,
                                      const SigilAsnTemplateItem *item);
// SEQUENCE, items in order; optional items are tried and skipped on failure,
// their field cleared again. A type with tag 3 walks the content of a BIT STRING.
[[nodiscard]] uint32_t InternalDecSequence(SigilAsnReader *reader, void *dest, uint32_t *used,
                                           const SigilAsnTemplateItem *item);
// SEQUENCE OF / SET OF into {u32 count; array of maxCount elements}.
[[nodiscard]] uint32_t InternalDecSeqOf(SigilAsnReader *reader, void *dest, uint32_t *used,
                                        const SigilAsnTemplateItem *item);

// The decoder's only entry. Decodes one element of type tpl at data[0..len)
// into a new zeroed record of tpl->recordSize bytes, handed out in *record
// (the caller frees it with InternalFree). *used: the bytes the element took;
// input after it is not an error. On failure *record is untouched and no
// record survives. NULL data / tpl / record / used or len 0: SIGIL_ERR_PARAM;
// a template without codec: SIGIL_ERR_DER_NO_CODEC.
[[nodiscard]] uint32_t InternalDecodeByTemplate(const uint8_t *data, uint32_t len, const SigilAsnTemplate *tpl,
                                                void **record, uint32_t *used);

// Typed form for record pointers.
template <typename T>
[[nodiscard]] inline uint32_t InternalDecodeByTemplate(const uint8_t *data, uint32_t len, const SigilAsnTemplate *tpl,
                                                       T **record, uint32_t *used) {
  void *out = nullptr;
  const uint32_t rc = InternalDecodeByTemplate(data, len, tpl, record ? &out : nullptr, used);
  if (rc == 0) {
    *record = static_cast<T *>(out);
  }
  return rc;
}

// The common refusal of an input above 2,000,000 bytes: logs and returns
// SIGIL_ERR_INPUT_TOO_LONG.
[[nodiscard]] uint32_t InternalCheckBufLen(void);

#endif
