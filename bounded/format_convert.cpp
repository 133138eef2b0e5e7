// One conversion of the format engine: an argument read at its size, turned
// into digits or text, and written as a padded field; and the padding write.
#include "bounded/format_spec.h"
#include "bounded/scan.h"

namespace fmt_internal {

namespace {

// Scan limit for a string without a precision: longer text is cut to this many characters.
constexpr int kStringScanMax = 4096;

// Digits of value built backwards from the end of the buffer.
inline char *build_digits(char *end, uint64_t value, uint32_t radix, const char *digits) {
  // Zero produces no digits and returns end itself; format_integer adds the '0' if one is due. For
  // 0x1f in base 16 the 'f' is stored first, then the '1' before it.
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
    // Drops the "0x" that convert set beforehand, so %#x of 0 prints "0".
    spec.prefix_len = 0;
  } else {
    p = build_digits(end, magnitude, spec.radix, spec.digits);
  }
  // Without a precision at least one digit appears, which is how 0 becomes "0". An explicit
  // precision of 0 lowers this to none, so %.0d of 0 has empty text.
  int min_digits = 1;
  if (spec.precision >= 0) {
    // A precision switches off zero padding to the width. Pointers are exempt because convert sets
    // their precision itself, and a '0' flag must survive that.
    if (!is_pointer) {
      spec.flags &= ~FLAG_ZERO;
    }
    // Capped so that the fill below cannot run past the start of the buffer.
    min_digits = spec.precision < kDigitBufferSize ? spec.precision : kDigitBufferSize;
  }
  // For %.5d of 42 two digits exist and three zeros are added: "00042". With enough digits
  // already, p is at or below this point and the loop does nothing.
  char *const fill_to = end - min_digits;
  while (p > fill_to) {
    *--p = '0';
  }
  // Adds a zero only where none leads yet: %#o of 8 turns "10" into "010", while text that
  // precision has already filled stays as it is. The p == end test comes first because there is no
  // digit to look at then.
  if ((spec.flags & FLAG_OCTAL_ZERO) != 0 && (p == end || *p != '0')) {
    *--p = '0';
  }
  spec.text = p;
  spec.text_len = static_cast<int>(end - p);
}

// Padding, prefix, zeros, text, trailing padding.
void write_field(FormatStream *stream, const FormatSpec &spec, int *written) {
  // Negative when the text is wider than the field, hence the tests for padding > 0. For -42 in
  // width 6 it is 3: spaces go before the sign ("   -42"), zeros after it ("-00042"). Left
  // alignment overrides zero padding.
  const int padding = spec.width - spec.text_len - spec.prefix_len;
  const bool left = (spec.flags & FLAG_LEFT) != 0;
  const bool zero = (spec.flags & FLAG_ZERO) != 0;
  if (!left && !zero && padding > 0) {
    fmt_write_padding(stream, ' ', padding, written);
    // A negative count marks an overflowed stream, so the rest of the field is dropped.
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

// Reads exactly one argument, through a pointer so that the caller's list advances. The first
// matching size in this order wins. Types narrower than int arrive promoted and are cut back here:
// %hhd of 200 is -56, giving magnitude 56 and FLAG_NEGATIVE.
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
    // Negating as unsigned also works for the smallest long long, whose magnitude 2^63 has no
    // signed form.
    magnitude = 0 - magnitude;
  }
  if ((spec.sizes & kSizeKeeps64) == 0) {
    magnitude &= 0xFFFFFFFFULL;
  }
  return magnitude;
}

// Tests the sizes in the same order as signed_magnitude; %hhu of 300 gives 44.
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

// Minus comes before plus, and plus before space, so at most one sign is written.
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

}  // namespace

// Fills spec for one conversion and writes it as a field. False means an unsupported letter, with
// no argument read and nothing written. An overflow still returns true and shows only as a
// negative *written.
bool convert(FormatStream *stream, FormatSpec &spec, char c, va_list *args, int *written) {
  switch (c) {
    case 'd':
    case 'i': {
      spec.radix = 10;
      spec.digits = kDigitsLower;
      const uint64_t magnitude = signed_magnitude(spec, args);
      format_integer(spec, magnitude, false);
      // Has to follow format_integer, which clears the prefix for 0: %+d of 0 prints "+0".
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
        // The octal zero counts as a digit, not as a prefix, so zeros from the precision can serve
        // as it.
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
        // Taken from the chosen digit table, so the letter's case follows that of the digits.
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
      // Replaces any precision in the format, so a pointer shows just its significant digits.
      spec.precision = 0;
      format_integer(spec, reinterpret_cast<uintptr_t>(pointer), true);
      break;
    }
    case 'C':
    case 'c': {
      // Read before the width test, so that later conversions find their own arguments even when
      // this one prints nothing.
      const int value = va_arg(*args, int);
      const bool narrow = c == 'c' ? (spec.sizes & kSizeWide) == 0 : upper_is_narrow(spec);
      if (!narrow) {
        return true;  // a wide character: nothing at all
      }
      spec.flags &= ~FLAG_ZERO;
      spec.buffer[0] = static_cast<char>(value);
      spec.text = spec.buffer;
      // The length is set, not measured, so a NUL character still counts as one.
      spec.text_len = 1;
      break;
    }
    case 'S':
    case 's': {
      const char *str = va_arg(*args, const char *);
      const bool narrow = c == 's' ? (spec.sizes & kSizeWide) == 0 : upper_is_narrow(spec);
      spec.flags &= ~FLAG_ZERO;
      if (!narrow) {
        // text_len is left as it came in, so spec must arrive with 0 there.
        break;  // a wide string: the padding only
      }
      // The precision applies to this replacement too: %.3s of a null pointer prints "(nu".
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

}  // namespace fmt_internal

// n must be positive, as write_field makes sure. With room for 5, a padding of 3 leaves 2; a
// further 4 then writes 2 and marks the overflow.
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
  // With -1 as the room left, any later padding fails the first test as well, so the overflow
  // lasts.
  stream->count = -1;
  *written = -1;
}
