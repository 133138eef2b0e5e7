// The format engine under vsnprintf_core: a character-class table and a
// state-transition table drive fmt_output over a FormatStream.
#ifndef TESSARIN_BOUNDED_FORMAT_ENGINE_H
#define TESSARIN_BOUNDED_FORMAT_ENGINE_H

#include <stdarg.h>
#include <stdint.h>

// Character classes: the first 256 bytes of fmt_state_table.
enum FmtClass : uint8_t {
  FMTC_OTHER = 0,
  FMTC_PERCENT = 1,
  FMTC_DOT = 2,
  FMTC_STAR = 3,
  FMTC_ZERO = 4,
  FMTC_DIGIT = 5,
  FMTC_FLAG = 6,
  FMTC_SIZE = 7,
  FMTC_CONV = 8,
};

enum FmtState : uint8_t {
  FMT_TEXT = 0,
  FMT_PERCENT = 1,
  FMT_FLAGS = 2,
  FMT_WIDTH = 3,
  FMT_DOT = 4,
  FMT_PRECISION = 5,
  FMT_SIZE = 6,
  FMT_CONV = 7,
  FMT_BAD = 8,
};

constexpr unsigned kFmtClassCount = 9;
constexpr unsigned kFmtStateCount = 9;
constexpr unsigned kFmtMatrixOffset = 256;

// 256 class bytes, one per character value, then the next state indexed
// [class][current state] at kFmtMatrixOffset + class * kFmtStateCount + state.
// The FMT_BAD column is stored but never consulted.
extern const uint8_t fmt_state_table[kFmtMatrixOffset + kFmtClassCount * kFmtStateCount];

// count: bytes that may still be written. Each byte written first decrements
// it and is stored only while it stays non-negative; once negative the stream
// has overflowed and stores nothing more.
struct FormatStream {
  int count;
  char *cur;
};

// Writes fmt with its arguments to the stream: the number of characters
// written, or -1 for a bad format, a refused conversion or an overflow (the
// stream's count then tells an overflow apart). Writes no NUL.
[[nodiscard]] int fmt_output(FormatStream *stream, const char *fmt, va_list args);

// Writes c n times (n > 0): adds n to *written, or sets it to -1 and stops
// when the stream overflows.
void fmt_write_padding(FormatStream *stream, char c, int n, int *written);

#endif
