// Bounded DER byte reader with the identifier and length rules of DER.
// No routine here reads outside [data, data + size).
#ifndef TESSARIN_SIGIL_ASN1_READER_H
#define TESSARIN_SIGIL_ASN1_READER_H

#include <stdint.h>

#include "sigil/asn1/types.h"

// Largest number of length octets after the 0x8n octet.
#define SIGIL_DER_MAX_LEN_OCTETS 4u

// *out = data[pos], pos + 1. NULL reader or out: SIGIL_ERR_PARAM; pos == size:
// SIGIL_ERR_READ_PAST_END (pos unchanged).
[[nodiscard]] uint32_t InternalReadByte(SigilAsnReader *reader, uint8_t *out);
// pos + delta when that stays within [0, size]; otherwise SIGIL_ERR_GENERIC and
// pos unchanged. NULL reader: SIGIL_ERR_PARAM.
[[nodiscard]] uint32_t InternalReaderSkip(SigilAsnReader *reader, int32_t delta);
// One identifier octet into *ident (filled in any case once the octet is read);
// the high-tag-number form (tag bits 31) gives SIGIL_ERR_DER_TAG.
[[nodiscard]] uint32_t InternalDecTag(SigilAsnReader *reader, SigilAsnIdent *ident);
// The length octets: short form, or 1 to 4 long-form octets (leading zeros and
// long forms of short lengths accepted). Indefinite form, more than 4 octets,
// or a length beyond what remains: SIGIL_ERR_DER_LENGTH. A missing octet:
// SIGIL_ERR_READ_PAST_END. The reader is advanced over what was read.
[[nodiscard]] uint32_t InternalDecLen(SigilAsnReader *reader, uint32_t *length);
// Identifier and length; requires {context, constructed, itemTag} for
// IMPLICIT tagging, else {universal, constructed, universalTag}. A difference:
// SIGIL_ERR_DER_TAG before the length is read.
[[nodiscard]] uint32_t InternalDecExpectTagLen(SigilAsnReader *reader, uint32_t itemTag, uint16_t tagging,
                                               uint32_t constructed, uint32_t universalTag, uint32_t *length,
                                               SigilAsnIdent *ident);

#endif
