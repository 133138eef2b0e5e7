// fmt_output: the table-driven format engine, walking the format and
// gathering each conversion's specification.
#include "bounded/format_engine.h"

#include "bounded/format_spec.h"

using namespace fmt_internal;

namespace {

// A width or precision taken from the arguments may not exceed this; one
// written in digits may not grow past kDigitLimit before another digit.
constexpr int kArgumentLimit = 214748360;
constexpr int kDigitLimit = 21474836;

inline void start_spec(FormatSpec &spec) {
  spec.flags = 0;
  spec.sizes = 0;
  spec.width = 0;
  spec.precision = -1;
  spec.width_from_arg = false;
  spec.precision_from_arg = false;
  spec.prefix_len = 0;
  spec.text_len = 0;
}

// '*' or a digit for the width; false for a width beyond its limit.
inline bool take_width(FormatSpec &spec, char c, va_list *args) {
  if (c == '*') {
    spec.width = va_arg(*args, int);
    spec.width_from_arg = true;
  }
  if (spec.width_from_arg) {
    long long width = spec.width;
    if (width < 0) {
      spec.flags |= FLAG_LEFT;
      width = -width;
    }
    if (width > kArgumentLimit) {
      return false;
    }
    spec.width = static_cast<int>(width);
    return true;
  }
  if (spec.width > kDigitLimit) {
    return false;
  }
  spec.width = spec.width * 10 + (c - '0');
  return true;
}

// '*' or a digit for the precision; false for a precision beyond its limit.
inline bool take_precision(FormatSpec &spec, char c, va_list *args) {
  if (c == '*') {
    spec.precision = va_arg(*args, int);
    spec.precision_from_arg = true;
    if (spec.precision < 0) {
      spec.precision = -1;
    }
    return spec.precision <= kArgumentLimit;
  }
  if (spec.precision_from_arg) {
    return true;
  }
  if (spec.precision > kDigitLimit) {
    return false;
  }
  spec.precision = spec.precision * 10 + (c - '0');
  return true;
}

inline bool is_int_conversion(char c) {
  return c == 'd' || c == 'i' || c == 'o' || c == 'u' || c == 'x' || c == 'X';
}

// Records the size letter at *fmt, stepping past the letters it consumes
// beyond the first. False when an 'I' starts no size: the caller writes it.
inline bool take_size(FormatSpec &spec, const char *&fmt) {
  switch (*fmt) {
    case 'h':
      if (fmt[1] == 'h') {
        ++fmt;
        spec.sizes |= SIZE_HH;
      } else {
        spec.sizes |= SIZE_H;
      }
      return true;
    case 'l':
      if (fmt[1] == 'l') {
        ++fmt;
        spec.sizes |= SIZE_LL;
      } else {
        spec.sizes |= SIZE_L;
      }
      return true;
    case 'L':
    case 'q':
      spec.sizes |= SIZE_LL;
      return true;
    case 'z':
    case 'Z':
      spec.sizes |= SIZE_Z;
      return true;
    case 'j':
      spec.sizes |= SIZE_J;
      return true;
    case 't':
      spec.sizes |= SIZE_T;
      return true;
    case 'w':
      spec.sizes |= SIZE_W;
      return true;
    case 'I':
      if (fmt[1] == '6' && fmt[2] == '4') {
        fmt += 2;
        spec.sizes |= SIZE_I64;
        return true;
      }
      if (fmt[1] == '3' && fmt[2] == '2') {
        fmt += 2;
        return true;
      }
      if (is_int_conversion(fmt[1])) {
        spec.sizes |= SIZE_I64;
        return true;
      }
      return false;
    default:  // 'N'
      return true;
  }
}

int run_engine(FormatStream *stream, const char *fmt, va_list *args) {
  FormatSpec spec;
  spec.radix = 10;
  spec.digits = kDigitsLower;
  start_spec(spec);
  int written = 0;
  uint8_t state = FMT_TEXT;
  while (*fmt != '\0' && written >= 0) {
    const uint8_t char_class = fmt_state_table[static_cast<unsigned char>(*fmt)];
    const uint8_t next = fmt_state_table[kFmtMatrixOffset + char_class * kFmtStateCount + state];
    switch (next) {
      case FMT_TEXT: {
        // Text runs up to the next '%'; it is written in one piece.
        const char *end = fmt + 1;
        while (*end != '\0' && *end != '%') {
          ++end;
        }
        write_text(stream, fmt, static_cast<int>(end - fmt), &written);
        fmt = end - 1;
        break;
      }
      case FMT_PERCENT:
        start_spec(spec);
        break;
      case FMT_FLAGS:
        switch (*fmt) {
          case '-':
            spec.flags |= FLAG_LEFT;
            break;
          case '+':
            spec.flags |= FLAG_SIGN;
            break;
          case ' ':
            spec.flags |= FLAG_SPACE;
            break;
          case '0':
            spec.flags |= FLAG_ZERO;
            break;
          default:  // '#'
            spec.flags |= FLAG_ALT;
            break;
        }
        break;
      case FMT_WIDTH:
        if (!take_width(spec, *fmt, args)) {
          return -1;
        }
        break;
      case FMT_DOT:
        spec.precision = 0;
        break;
      case FMT_PRECISION:
        if (!take_precision(spec, *fmt, args)) {
          return -1;
        }
        break;
      case FMT_SIZE:
        if (!take_size(spec, fmt)) {
          // An 'I' that starts no size is plain text.
          write_char(stream, 'I', &written);
          ++fmt;
          state = FMT_TEXT;
          continue;
        }
        break;
      case FMT_CONV:
        if (!convert(stream, spec, *fmt, args, &written)) {
          return -1;
        }
        break;
      default:  // FMT_BAD
        return -1;
    }
    ++fmt;
    state = next;
  }
  if (state != FMT_TEXT && state != FMT_CONV) {
    return -1;
  }
  return written;
}

}  // namespace

int fmt_output(FormatStream *stream, const char *fmt, va_list args) {
  // Helpers read arguments through a pointer to a va_list object of our own:
  // a va_list parameter may be an array that decayed to a pointer.
  va_list ap;
  va_copy(ap, args);
  const int result = run_engine(stream, fmt, &ap);
  va_end(ap);
  return result;
}
