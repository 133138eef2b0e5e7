// fmt_output: the table-driven format engine.
#include "bounded/format_engine.h"

#include "bounded/scan.h"

namespace {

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
constexpr int kStringScanMax = 4096;
// A width or precision taken from the arguments may not exceed this; one
// written in digits may not grow past kDigitLimit before another digit.
constexpr int kArgumentLimit = 214748360;
constexpr int kDigitLimit = 21474836;
// Texts longer than this go through the platform copy.
constexpr int kShortText = 11;

const char kDigitsLower[] = "0123456789abcdefx";
const char kDigitsUpper[] = "0123456789ABCDEFX";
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

// Digits of value built backwards from the end of the buffer.
inline char *build_digits(char *end, uint64_t value, uint32_t radix, const char *digits) {
  char *p = end;
  if (radix == 16) {
    for (; value != 0; value >>= 4) {
      *--p = digits[value & 15U];
    }
  } else if (radix == 8) {
    for (; value != 0; value >>= 3) {
      *--p = digits[value & 7U];
    }
  } else if (value <= 0xFFFFFFFFULL) {
    // 32-bit division is much cheaper where the value allows it.
    for (uint32_t v = static_cast<uint32_t>(value); v != 0; v /= 10) {
      *--p = digits[v % 10];
    }
  } else {
    for (; value != 0; value /= 10) {
      *--p = digits[value % 10];
    }
  }
  return p;
}

// Turns a magnitude into spec.text: digits, precision zero-fill and the octal
// leading zero.
void format_integer(FormatSpec &spec, uint64_t magnitude, bool is_pointer) {
  char *end = spec.buffer + kDigitBufferSize;
  char *p = end;
  if (magnitude == 0) {
    spec.prefix_len = 0;
  } else {
    p = build_digits(end, magnitude, spec.radix, spec.digits);
  }
  int min_digits = 1;
  if (spec.precision >= 0) {
    if (!is_pointer) {
      spec.flags &= ~FLAG_ZERO;
    }
    min_digits = spec.precision < kDigitBufferSize ? spec.precision : kDigitBufferSize;
  }
  char *const fill_to = end - min_digits;
  while (p > fill_to) {
    *--p = '0';
  }
  if ((spec.flags & FLAG_OCTAL_ZERO) != 0 && (p == end || *p != '0')) {
    *--p = '0';
  }
  spec.text = p;
  spec.text_len = static_cast<int>(end - p);
}

// Padding, prefix, zeros, text, trailing padding.
void write_field(FormatStream *stream, const FormatSpec &spec, int *written) {
  const int padding = spec.width - spec.text_len - spec.prefix_len;
  const bool left = (spec.flags & FLAG_LEFT) != 0;
  const bool zero = (spec.flags & FLAG_ZERO) != 0;
  if (!left && !zero && padding > 0) {
    fmt_write_padding(stream, ' ', padding, written);
    if (*written < 0) {
      return;
    }
  }
  if (spec.prefix_len > 0) {
    write_text(stream, spec.prefix, spec.prefix_len, written);
    if (*written < 0) {
      return;
    }
  }
  if (zero && !left && padding > 0) {
    fmt_write_padding(stream, '0', padding, written);
    if (*written < 0) {
      return;
    }
  }
  if (spec.text_len > 0) {
    write_text(stream, spec.text, spec.text_len, written);
    if (*written < 0) {
      return;
    }
  }
  if (left && padding > 0) {
    fmt_write_padding(stream, ' ', padding, written);
  }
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

inline uint64_t signed_magnitude(FormatSpec &spec, va_list *args) {
  long long value;
  if ((spec.sizes & kSizeLong) != 0) {
    value = va_arg(*args, long long);
  } else if ((spec.sizes & SIZE_HH) != 0) {
    value = static_cast<signed char>(va_arg(*args, int));
  } else if ((spec.sizes & SIZE_H) != 0) {
    value = static_cast<short>(va_arg(*args, int));
  } else if ((spec.sizes & kSizeLate64) != 0) {
    value = va_arg(*args, long long);
  } else {
    value = va_arg(*args, int);
  }
  uint64_t magnitude = static_cast<uint64_t>(value);
  if (value < 0) {
    spec.flags |= FLAG_NEGATIVE;
    magnitude = 0 - magnitude;
  }
  if ((spec.sizes & kSizeKeeps64) == 0) {
    magnitude &= 0xFFFFFFFFULL;
  }
  return magnitude;
}

inline uint64_t unsigned_value(const FormatSpec &spec, va_list *args) {
  if ((spec.sizes & kSizeLong) != 0) {
    return va_arg(*args, unsigned long long);
  }
  if ((spec.sizes & SIZE_HH) != 0) {
    return static_cast<unsigned char>(va_arg(*args, unsigned int));
  }
  if ((spec.sizes & SIZE_H) != 0) {
    return static_cast<unsigned short>(va_arg(*args, unsigned int));
  }
  if ((spec.sizes & kSizeLate64) != 0) {
    return va_arg(*args, unsigned long long);
  }
  return va_arg(*args, unsigned int);
}

inline void set_sign_prefix(FormatSpec &spec) {
  char sign;
  if ((spec.flags & FLAG_NEGATIVE) != 0) {
    sign = '-';
  } else if ((spec.flags & FLAG_SIGN) != 0) {
    sign = '+';
  } else if ((spec.flags & FLAG_SPACE) != 0) {
    sign = ' ';
  } else {
    return;
  }
  spec.prefix[0] = sign;
  spec.prefix_len = 1;
}

// C and S are narrow only with a single 'h' and neither 'l' nor 'w'.
inline bool upper_is_narrow(const FormatSpec &spec) {
  return (spec.sizes & SIZE_H) != 0 && (spec.sizes & kSizeWide) == 0;
}

// Performs the conversion c and writes it. False for a refused conversion.
bool convert(FormatStream *stream, FormatSpec &spec, char c, va_list *args, int *written) {
  switch (c) {
    case 'd':
    case 'i': {
      spec.radix = 10;
      spec.digits = kDigitsLower;
      const uint64_t magnitude = signed_magnitude(spec, args);
      format_integer(spec, magnitude, false);
      set_sign_prefix(spec);
      break;
    }
    case 'u':
      spec.radix = 10;
      spec.digits = kDigitsLower;
      format_integer(spec, unsigned_value(spec, args), false);
      break;
    case 'o':
      spec.radix = 8;
      spec.digits = kDigitsLower;
      if ((spec.flags & FLAG_ALT) != 0) {
        spec.flags |= FLAG_OCTAL_ZERO;
      }
      format_integer(spec, unsigned_value(spec, args), false);
      break;
    case 'x':
    case 'X':
      spec.radix = 16;
      spec.digits = c == 'x' ? kDigitsLower : kDigitsUpper;
      if ((spec.flags & FLAG_ALT) != 0) {
        spec.prefix[0] = '0';
        spec.prefix[1] = spec.digits[kAltLetter];
        spec.prefix_len = 2;
      }
      format_integer(spec, unsigned_value(spec, args), false);
      break;
    case 'p': {
      const void *pointer = va_arg(*args, void *);
      spec.radix = 16;
      spec.digits = kDigitsLower;
      if (pointer == nullptr) {
        spec.flags &= ~FLAG_ZERO;
        spec.text = "(nil)";
        spec.text_len = 5;
        break;
      }
      spec.prefix[0] = '0';
      spec.prefix[1] = spec.digits[kAltLetter];
      spec.prefix_len = 2;
      spec.precision = 0;
      format_integer(spec, reinterpret_cast<uintptr_t>(pointer), true);
      break;
    }
    case 'C':
    case 'c': {
      const int value = va_arg(*args, int);
      const bool narrow = c == 'c' ? (spec.sizes & kSizeWide) == 0 : upper_is_narrow(spec);
      if (!narrow) {
        return true;  // a wide character: nothing at all
      }
      spec.flags &= ~FLAG_ZERO;
      spec.buffer[0] = static_cast<char>(value);
      spec.text = spec.buffer;
      spec.text_len = 1;
      break;
    }
    case 'S':
    case 's': {
      const char *str = va_arg(*args, const char *);
      const bool narrow = c == 's' ? (spec.sizes & kSizeWide) == 0 : upper_is_narrow(spec);
      spec.flags &= ~FLAG_ZERO;
      if (!narrow) {
        break;  // a wide string: the padding only
      }
      if (str == nullptr) {
        str = "(null)";
      }
      const int max = spec.precision >= 0 ? spec.precision : kStringScanMax;
      spec.text = str;
      spec.text_len = static_cast<int>(bounded_scan_len(str, static_cast<size_t>(max)));
      break;
    }
    default:  // e E f F g G
      return false;
  }
  write_field(stream, spec, written);
  return true;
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

void fmt_write_padding(FormatStream *stream, char c, int n, int *written) {
  if (n <= stream->count) {
    __builtin_memset(stream->cur, c, static_cast<size_t>(n));
    stream->cur += n;
    stream->count -= n;
    *written += n;
    return;
  }
  // Fill what is left, then the byte that does not fit overflows the stream.
  if (stream->count > 0) {
    __builtin_memset(stream->cur, c, static_cast<size_t>(stream->count));
    stream->cur += stream->count;
  }
  stream->count = -1;
  *written = -1;
}

int fmt_output(FormatStream *stream, const char *fmt, va_list args) {
  // Helpers read arguments through a pointer to a va_list object of our own:
  // a va_list parameter may be an array that decayed to a pointer.
  va_list ap;
  va_copy(ap, args);
  const int result = run_engine(stream, fmt, &ap);
  va_end(ap);
  return result;
}
