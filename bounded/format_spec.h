// Inside the format engine: one conversion's specification, and the writes
// to the stream that the walker and the conversions share.
#ifndef TESSARIN_BOUNDED_FORMAT_SPEC_H
#define TESSARIN_BOUNDED_FORMAT_SPEC_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "bounded/format_engine.h"

namespace fmt_internal {

enum SpecFlag : uint32_t {
  FLAG_LEFT = 1U << 0,
  FLAG_SIGN = 1U << 1,
  FLAG_SPACE = 1U << 2,
  FLAG_ZERO = 1U << 3,
  FLAG_ALT = 1U << 4,
  FLAG_NEGATIVE = 1U << 5,
  FLAG_OCTAL_ZERO = 1U << 6,
};

enum SizeLetter : uint32_t {
  SIZE_HH = 1U << 0,
  SIZE_H = 1U << 1,
  SIZE_L = 1U << 2,
  SIZE_LL = 1U << 3,   // also L and q
  SIZE_I64 = 1U << 4,  // I alone or I64
  SIZE_Z = 1U << 5,    // z and Z
  SIZE_J = 1U << 6,
  SIZE_T = 1U << 7,
  SIZE_W = 1U << 8,
};

// Sizes that read a 64-bit argument ahead of hh and h, those that read one
// after them, and those that keep a 64-bit magnitude.
constexpr uint32_t kSizeLong = SIZE_L | SIZE_LL | SIZE_I64;
constexpr uint32_t kSizeLate64 = SIZE_Z | SIZE_J | SIZE_T;
constexpr uint32_t kSizeKeeps64 = kSizeLong | kSizeLate64;
constexpr uint32_t kSizeWide = SIZE_L | SIZE_W;

constexpr int kDigitBufferSize = 512;
// Texts longer than this go through the platform copy.
constexpr int kShortText = 11;

inline constexpr char kDigitsLower[] = "0123456789abcdefx";
inline constexpr char kDigitsUpper[] = "0123456789ABCDEFX";
constexpr int kAltLetter = 16;

struct FormatSpec {
  uint32_t flags;
  uint32_t sizes;
  int width;
  int precision;  // -1: none
  bool width_from_arg;
  bool precision_from_arg;
  uint32_t radix;
  const char *digits;
  char prefix[2];
  int prefix_len;
  const char *text;
  int text_len;
  char buffer[kDigitBufferSize];
};

// Writes len bytes: whole when they fit, else one by one until the stream
// overflows (then *written = -1).
inline void write_text(FormatStream *stream, const char *text, int len, int *written) {
  if (len <= stream->count) {
    if (len > kShortText) {
      __builtin_memcpy(stream->cur, text, static_cast<size_t>(len));
    } else {
      for (int i = 0; i < len; ++i) {
        stream->cur[i] = text[i];
      }
    }
    stream->cur += len;
    stream->count -= len;
    *written += len;
    return;
  }
  while (--stream->count >= 0) {
    *stream->cur++ = *text++;
  }
  *written = -1;
}

inline void write_char(FormatStream *stream, char c, int *written) {
  if (--stream->count >= 0) {
    *stream->cur++ = c;
    ++*written;
  } else {
    *written = -1;
  }
}

// Performs the conversion c with the specification the walker gathered and
// writes the field. False for a refused conversion.
[[nodiscard]] bool convert(FormatStream *stream, FormatSpec &spec, char c, va_list *args, int *written);

}  // namespace fmt_internal

#endif
