// The plain string functions: lengths, comparisons, search, number parsing.
#include "bounded/bounded.h"

// Scans NUL-terminated strings byte by byte with no allocation. Lengths are 32-bit counts, and
// str_str measures both inputs through str_len_safe before searching. The comparisons return one
// shared signed byte difference, and number parsing runs on hex_digit_value.
extern "C" uint32_t str_len(const char *s) {
  uint32_t n = 0;
  while (s[n] != '\0') {
    ++n;
  }
  return n;
}

extern "C" uint32_t str_len_safe(const char *s) {
  return s == nullptr ? 0 : str_len(s);
}

namespace {

// Going through unsigned char orders bytes from 0x80 up above ASCII even where char is signed:
// 0x80 against 0x7F gives 1.
inline int byte_difference(char a, char b) {
  return static_cast<int>(static_cast<unsigned char>(a)) - static_cast<int>(static_cast<unsigned char>(b));
}

inline uint32_t hex_digit_value(char c) {
  if (c >= '0' && c <= '9') {
    return static_cast<uint32_t>(c - '0');
  }
  if (c >= 'a' && c <= 'f') {
    return static_cast<uint32_t>(c - 'a' + 10);
  }
  if (c >= 'A' && c <= 'F') {
    return static_cast<uint32_t>(c - 'A' + 10);
  }
  return 0xFFU;
}

}  // namespace

extern "C" int str_ncmp(const char *a, const char *b, size_t n) {
  if (n == 0) {
    return 0;
  }
  if (a == nullptr || b == nullptr) {
    return -1;
  }
  size_t i = 0;
  // Stopping at n - 1 leaves i on the last byte that may be compared; n of 0 has already returned,
  // since n - 1 would wrap.
  while (a[i] == b[i] && a[i] != '\0' && i != n - 1) {
    ++i;
  }
  return byte_difference(a[i], b[i]);
}

extern "C" int str_cmp(const char *a, const char *b) {
  if (a == nullptr || b == nullptr) {
    return -1;
  }
  size_t i = 0;
  while (a[i] == b[i] && a[i] != '\0') {
    ++i;
  }
  return byte_difference(a[i], b[i]);
}

extern "C" int str_equal(const char *a, const char *b) {
  if (b == nullptr) {
    return 0;
  }
  return str_len(a) == str_len(b) && str_cmp(a, b) == 0 ? 1 : 0;
}

extern "C" char *str_str(const char *haystack, const char *needle) {
  if (haystack == nullptr) {
    return nullptr;
  }
  const uint32_t hay_len = str_len_safe(haystack);
  const uint32_t needle_len = str_len_safe(needle);
  uint32_t p = 0;
  uint32_t i = 0;
  while (p < hay_len && i < needle_len) {
    if (haystack[p] == needle[i]) {
      ++p;
      ++i;
    } else {
      // Restart one past the failed attempt's start: for "aab" in "aaab" the mismatch at p = 2, i
      // = 2 sets p to 1, and the match returns haystack + 1.
      p = p - i + 1;
      i = 0;
    }
  }
  if (i == needle_len) {
    return const_cast<char *>(haystack + p - i);
  }
  return nullptr;
}

extern "C" uint64_t str_to_ulong(const char *s, uint32_t base) {
  if (s == nullptr) {
    return 0;
  }
  if (s[0] == '0') {
    // A 0x prefix counts only before a hex digit and overrides base: "0x1F" gives 31, while "0xg"
    // loses its zero, stops at x and gives 0.
    if ((s[1] == 'x' || s[1] == 'X') && hex_digit_value(s[2]) < 16) {
      s += 2;
      base = 16;
    } else {
      ++s;
    }
  }
  uint64_t value = 0;
  for (;; ++s) {
    const uint32_t digit = hex_digit_value(*s);
    // Decimal digits count in any base; letters only below it.
    const bool accepted = digit < 10 || (digit < 16 && digit < base);
    if (!accepted) {
      break;
    }
    value = value * base + digit;
  }
  return value;
}
