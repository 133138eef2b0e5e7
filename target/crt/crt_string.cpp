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

extern "C" int strcmp(const char *a, const char *b) {
  return str_cmp(a, b);
}

extern "C" int strncmp(const char *a, const char *b, size_t n) {
  return str_ncmp(a, b, n);
}

// glibc's checking copies (_FORTIFY_SOURCE): an overrun of the destination
// the compiler knew stops the application.
extern "C" void *__memcpy_chk(void *dest, const void *src, size_t n, size_t dest_len) {
  if (n > dest_len) __builtin_trap();
  return memcpy(dest, src, n);
}

extern "C" void *__memset_chk(void *dest, int c, size_t n, size_t dest_len) {
  if (n > dest_len) __builtin_trap();
  return memset(dest, c, n);
}

extern "C" void *memchr(const void *s, int c, size_t n) {
  const unsigned char *p = static_cast<const unsigned char *>(s);
  for (size_t i = 0; i < n; ++i) {
    if (p[i] == static_cast<unsigned char>(c)) return const_cast<unsigned char *>(p + i);
  }
  return nullptr;
}

extern "C" char *strchr(const char *s, int c) {
  for (;; ++s) {
    if (*s == static_cast<char>(c)) return const_cast<char *>(s);
    if (*s == '\0') return nullptr;
  }
}

extern "C" char *strrchr(const char *s, int c) {
  const char *last = nullptr;
  for (;; ++s) {
    if (*s == static_cast<char>(c)) last = s;
    if (*s == '\0') return const_cast<char *>(last);
  }
}

extern "C" char *strstr(const char *haystack, const char *needle) {
  if (*needle == '\0') return const_cast<char *>(haystack);
  return str_str(haystack, needle);
}

extern "C" size_t strspn(const char *s, const char *accept) {
  size_t n = 0;
  while (s[n] != '\0' && strchr(accept, s[n]) != nullptr) ++n;
  return n;
}

extern "C" size_t strcspn(const char *s, const char *reject) {
  size_t n = 0;
  while (s[n] != '\0' && strchr(reject, s[n]) == nullptr) ++n;
  return n;
}

extern "C" char *strpbrk(const char *s, const char *accept) {
  s += strcspn(s, accept);
  return *s != '\0' ? const_cast<char *>(s) : nullptr;
}

extern "C" char *strtok(char *s, const char *delim) {
  static char *next = nullptr;
  if (s == nullptr) s = next;
  if (s == nullptr) return nullptr;
  s += strspn(s, delim);
  if (*s == '\0') {
    next = nullptr;
    return nullptr;
  }
  char *end = s + strcspn(s, delim);
  next = *end != '\0' ? end + 1 : nullptr;
  *end = '\0';
  return s;
}

// The unbounded C copies: the caller vouches for the room, as C says.
extern "C" char *strcpy(char *dest, const char *src) {
  memcpy(dest, src, strlen(src) + 1);
  return dest;
}

extern "C" char *strcat(char *dest, const char *src) {
  strcpy(dest + strlen(dest), src);
  return dest;
}

extern "C" char *strncpy(char *dest, const char *src, size_t n) {
  size_t i = 0;
  for (; i < n && src[i] != '\0'; ++i) dest[i] = src[i];
  for (; i < n; ++i) dest[i] = '\0';
  return dest;
}

extern "C" void *malloc(size_t size);

extern "C" char *strdup(const char *s) {
  const size_t n = strlen(s) + 1;
  char *copy = static_cast<char *>(malloc(n));
  if (copy != nullptr) memcpy(copy, s, n);
  return copy;
}
