// strtol and strtoul as C defines them (the "C" locale): libcrypto passes
// numbers between its layers as text (an RSA-PSS salt length, for one) and
// reads them back with these.
#include <limits.h>

#include "target/crt/crt_fail.h"

namespace {

bool is_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// The magnitude of the number at text, at most limit (then *overflow), its
// sign in *negative; *end after the last digit, or text when there is none.
unsigned long parse(const char *text, char **end, int base, unsigned long limit, bool *negative, bool *overflow) {
  const char *p = text;
  *negative = false;
  *overflow = false;
  if (end != nullptr) *end = const_cast<char *>(text);
  if (base < 0 || base == 1 || base > 36) {
    (void)crt_fail(kCrtEinval);
    return 0;
  }
  while (is_space(*p)) ++p;
  if (*p == '+' || *p == '-') *negative = *p++ == '-';
  if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digit_value(p[2]) < 16) {
    p += 2;
    base = 16;
  } else if (base == 0) {
    base = p[0] == '0' ? 8 : 10;
  }
  unsigned long value = 0;
  const char *first = p;
  for (; digit_value(*p) < base; ++p) {
    const unsigned long d = static_cast<unsigned long>(digit_value(*p));
    if (value > (limit - d) / static_cast<unsigned long>(base)) {
      *overflow = true;
      value = limit;
    } else if (!*overflow) {
      value = value * static_cast<unsigned long>(base) + d;
    }
  }
  if (p != first && end != nullptr) *end = const_cast<char *>(p);
  return value;
}

}  // namespace

extern "C" long strtol(const char *text, char **end, int base) {
  bool negative = false, overflow = false;
  const unsigned long limit = static_cast<unsigned long>(LONG_MAX) + 1;  // |LONG_MIN|
  unsigned long v = parse(text, end, base, limit, &negative, &overflow);
  if (!negative && v == limit) overflow = true;
  if (overflow) {
    (void)crt_fail(kCrtErange);
    return negative ? LONG_MIN : LONG_MAX;
  }
  return negative ? static_cast<long>(0 - v) : static_cast<long>(v);
}

extern "C" unsigned long strtoul(const char *text, char **end, int base) {
  bool negative = false, overflow = false;
  unsigned long v = parse(text, end, base, ULONG_MAX, &negative, &overflow);
  if (overflow) {
    (void)crt_fail(kCrtErange);
    return ULONG_MAX;
  }
  return negative ? 0 - v : v;
}
