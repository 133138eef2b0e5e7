// The C library's memory and string calls that libcrypto and the compiler's
// own code generation use. Copies go through the bounded routines; the loops
// here stay loops because the target is compiled freestanding (the compiler
// does not turn them back into calls of these functions).
#include <stddef.h>
#include <stdint.h>

#include "bounded/bounded.h"

namespace {

// memmove_s refuses sizes above BOUNDED_MAX_SIZE: longer moves go in pieces,
// ordered so that an overlapping source is read before it is overwritten.
void move_bytes(unsigned char *to, const unsigned char *from, size_t n) {
  const bool downwards = from < to && static_cast<size_t>(to - from) < n;
  while (n != 0) {
    const size_t piece = n < BOUNDED_MAX_SIZE ? n : BOUNDED_MAX_SIZE;
    const size_t at = downwards ? n - piece : 0;
    (void)memmove_s(to + at, piece, from + at, piece);  // arguments are valid by construction
    if (!downwards) {
      to += piece;
      from += piece;
    }
    n -= piece;
  }
}

}  // namespace

extern "C" void *memmove(void *dest, const void *src, size_t n) {
  move_bytes(static_cast<unsigned char *>(dest), static_cast<const unsigned char *>(src), n);
  return dest;
}

extern "C" void *memcpy(void *dest, const void *src, size_t n) {
  move_bytes(static_cast<unsigned char *>(dest), static_cast<const unsigned char *>(src), n);
  return dest;
}

// The bounded routines only clear; libcrypto also fills with other bytes.
extern "C" void *memset(void *dest, int c, size_t n) {
  volatile unsigned char *p = static_cast<unsigned char *>(dest);
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<unsigned char>(c);
  return dest;
}

extern "C" int memcmp(const void *a, const void *b, size_t n) {
  const unsigned char *x = static_cast<const unsigned char *>(a);
  const unsigned char *y = static_cast<const unsigned char *>(b);
  for (size_t i = 0; i < n; ++i) {
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  }
  return 0;
}

extern "C" size_t strlen(const char *s) {
  size_t n = 0;
  while (s[n] != '\0') ++n;
  return n;
}

extern "C" int strcmp(const char *a, const char *b) { return str_cmp(a, b); }

extern "C" int strncmp(const char *a, const char *b, size_t n) { return str_ncmp(a, b, n); }
