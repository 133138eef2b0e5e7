// The number syntax the host tools accept from users: decimal digits, or
// "0x"/"0X" and hexadecimal digits, optionally after one '-' where the
// caller allows negatives. Nothing else: no spaces, no sign '+', no octal,
// no trailing text, no value beyond 64 bits.
#ifndef TESSARIN_TOOLS_COMMON_STRICT_NUMBER_H
#define TESSARIN_TOOLS_COMMON_STRICT_NUMBER_H

#include <cstdint>
#include <string_view>

namespace hostnum {

enum class NumberError { kNone, kSyntax, kTooLarge };

struct ParsedNumber {
  bool negative = false;
  uint64_t magnitude = 0;
};

inline NumberError parse_strict_number(std::string_view text, bool allow_negative, ParsedNumber *out) {
  ParsedNumber n;
  if (allow_negative && !text.empty() && text[0] == '-') {
    n.negative = true;
    text.remove_prefix(1);
  }
  unsigned base = 10;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return NumberError::kSyntax;
  for (char c : text) {
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return NumberError::kSyntax;
    }
    if (n.magnitude > (UINT64_MAX - digit) / base) return NumberError::kTooLarge;
    n.magnitude = n.magnitude * base + digit;
  }
  if (n.negative && n.magnitude == 0) n.negative = false;
  *out = n;
  return NumberError::kNone;
}

// Unsigned only; false on anything parse_strict_number refuses.
inline bool parse_strict_u64(std::string_view text, uint64_t *out) {
  ParsedNumber n;
  if (parse_strict_number(text, false, &n) != NumberError::kNone) return false;
  *out = n.magnitude;
  return true;
}

}  // namespace hostnum

#endif
