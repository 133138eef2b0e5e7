/*
 * Decodes Base64 text in two passes. The first checks the layout, drops trailing white space and
 * computes the output size; the second decodes groups of four characters into a buffer of that
 * size. The second pass repeats no layout checks except its room limit, so it must get the trimmed
 * length from the first. A buffer reaches the caller only after the whole text has decoded.
 */
#include "sigil/asn1/base64.h"

#include "sigil/log.h"
#include "sigil/memory.h"
#include "sigil/result.h"

#define B64_INVALID 127u
#define B64_PAD 64u
#define B64_PAD_CHAR '='

namespace {

// Values of the RFC 4648 alphabet, 64 for the pad, 127 for anything else.
const uint8_t kDecodeTable[128] = {
    127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127,  // 0x00
    127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127,  // 0x10
    127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 62,  127, 127, 127, 63,   // 0x20 + /
    52,  53,  54,  55,  56,  57,  58,  59,  60,  61,  127, 127, 127, 64,  127, 127,  // 0x30 0-9 =
    127, 0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,   // 0x40 A-O
    15,  16,  17,  18,  19,  20,  21,  22,  23,  24,  25,  127, 127, 127, 127, 127,  // 0x50 P-Z
    127, 26,  27,  28,  29,  30,  31,  32,  33,  34,  35,  36,  37,  38,  39,  40,   // 0x60 a-o
    41,  42,  43,  44,  45,  46,  47,  48,  49,  50,  51,  127, 127, 127, 127, 127,  // 0x70 p-z
};

bool IsTrailingSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

uint32_t InternalB64GetDecLen(const char *text, int32_t count, int32_t *trimmed, int32_t *decoded) {
  if (text == nullptr || trimmed == nullptr || decoded == nullptr || count < 0) {
    return SIGIL_ERR_PARAM;
  }
  int32_t end = count;
  // Trimmed first so that a final line break does not push the padding away from the last two
  // positions.
  while (end > 0 && IsTrailingSpace(text[end - 1])) {
    end--;
  }
  int32_t chars = 0;
  int32_t pads = 0;
  for (int32_t i = 0; i < end; i++) {
    const char c = text[i];
    // Line breaks are not counted, so the multiple-of-4 test below sees the encoded characters
    // alone.
    if (c == '\n' || (c == '\r' && i + 1 < end && text[i + 1] == '\n')) {
      continue;
    }
    if (c == ' ' || static_cast<uint8_t>(c) >= 0x80u) {
      return SIGIL_ERR_BASE64;
    }
    if (c == B64_PAD_CHAR) {
      // Positions include line breaks: with end 8, a pad may stand at index 6 or 7.
      if (i < end - 2) {
        return SIGIL_ERR_BASE64;
      }
      // A pad also counts as a character, since it completes the last group; its missing byte is
      // subtracted from the size later. Four characters with two pads give (4 * 6 + 7) / 8 - 2 = 1
      // byte.
      pads++;
    }
    chars++;
  }
  if (chars % 4 != 0) {
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, "InternalB64GetDecLen", SIGIL_ERR_BASE64);
    return SIGIL_ERR_BASE64;
  }
  *trimmed = end;
  // In 64 bits: chars * 6 would overflow for texts above about 357 million
  // characters; the result is below chars and fits again.
  *decoded = static_cast<int32_t>((static_cast<int64_t>(chars) * 6 + 7) / 8 - pads);
  return SIGIL_OK;
}

uint32_t InternalB64NextChar(const char *text, int32_t trimmed, int32_t *pos, char *out) {
  if (text == nullptr || pos == nullptr || out == nullptr) {
    return SIGIL_ERR_PARAM;
  }
  while (*pos < trimmed && (text[*pos] == '\r' || text[*pos] == '\n')) {
    (*pos)++;
  }
  if (*pos >= trimmed) {
    return SIGIL_ERR_BASE64;
  }
  const char c = text[*pos];
  (*pos)++;
  // The table has 128 entries, so the high-bit test must come before the lookup. The pad has the
  // value 64 and passes.
  if (static_cast<uint8_t>(c) >= 0x80u || kDecodeTable[static_cast<uint8_t>(c)] == B64_INVALID) {
    return SIGIL_ERR_BASE64;
  }
  *out = c;
  return SIGIL_OK;
}

namespace {

// Decodes groups of four into out (room bytes); *written is the count.
[[nodiscard]] uint32_t DecodeGroups(const char *text, int32_t trimmed, uint8_t *out, int32_t room, int32_t *written) {
  int32_t pos = 0;
  int32_t n = 0;
  while (pos < trimmed) {
    char group[4] = {};
    for (char &c : group) {
      // Running out of text inside a group is an error too, so no partial group is decoded.
      if (InternalB64NextChar(text, trimmed, &pos, &c) != SIGIL_OK) {
        return SIGIL_ERR_BASE64;
      }
    }
    const uint32_t a = kDecodeTable[static_cast<uint8_t>(group[0])];
    const uint32_t b = kDecodeTable[static_cast<uint8_t>(group[1])];
    const uint32_t c = kDecodeTable[static_cast<uint8_t>(group[2])];
    const uint32_t d = kDecodeTable[static_cast<uint8_t>(group[3])];
    // Four 6-bit values become three bytes, the casts dropping the high bits. TWFu has the values
    // 19, 22, 5 and 46: 76 | 1 = 77, then 353 cut to 97, then 366 cut to 110, which spells Man.
    const uint8_t bytes[3] = {static_cast<uint8_t>((a << 2) | (b >> 4)), static_cast<uint8_t>((b << 4) | (c >> 2)),
                              static_cast<uint8_t>((c << 6) | d)};
    // A pad in third place leaves one byte, a pad in fourth place two.
    const int32_t take = group[2] == B64_PAD_CHAR ? 1 : (group[3] == B64_PAD_CHAR ? 2 : 3);
    // Keeps the writes within the size the first pass computed.
    if (take > room - n) {
      return SIGIL_ERR_BASE64;
    }
    for (int32_t i = 0; i < take; i++) {
      out[n++] = bytes[i];
    }
    if (take < 3) {
      break;  // the first pad ends the text
    }
  }
  *written = n;
  return SIGIL_OK;
}

}  // namespace

uint32_t InternalBase64Decode(const char *text, int32_t count, uint8_t **out, int32_t *length) {
  if (text == nullptr || count <= 0 || out == nullptr || length == nullptr) {
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, "InternalBase64Decode", SIGIL_ERR_PARAM);
    return SIGIL_ERR_PARAM;
  }
  int32_t trimmed = 0;
  int32_t decoded = 0;
  uint32_t rc = InternalB64GetDecLen(text, count, &trimmed, &decoded);
  if (rc != SIGIL_OK) {
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, "InternalBase64Decode", rc);
    return rc;
  }
  // Reached when the text holds nothing but white space: zero characters give 7 / 8 = 0 bytes.
  if (decoded <= 0) {
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, "InternalBase64Decode", SIGIL_ERR_INPUT_FORMAT);
    return SIGIL_ERR_INPUT_FORMAT;
  }
  uint8_t *buffer = nullptr;
  rc = InternalMallocChecked(&buffer, static_cast<uint32_t>(decoded));
  if (rc != SIGIL_OK) {
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, "InternalBase64Decode", rc);
    return rc;
  }
  int32_t written = 0;
  if (DecodeGroups(text, trimmed, buffer, decoded, &written) != SIGIL_OK) {
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, "InternalBase64Decode", SIGIL_ERR_BASE64);
    // The buffer is still owned here; *out and *length have not been touched yet.
    InternalFreeSafe(buffer);
    return SIGIL_ERR_BASE64;
  }
  *out = buffer;
  *length = written;
  return SIGIL_OK;
}
