// Length scans shared by the string routines and the format engine.
#ifndef TESSARIN_BOUNDED_SCAN_H
#define TESSARIN_BOUNDED_SCAN_H

#include <stddef.h>
#include <stdint.h>

// Bytes before the first NUL among the first max bytes of s; max when there
// is none. Reads no byte past s + max.
inline size_t bounded_scan_len(const char *s, size_t max) {
  size_t n = 0;
  while (n < max && s[n] != '\0') {
    ++n;
  }
  return n;
}

// Whether [a, a + a_len) and [b, b + b_len) share a byte; an empty range
// shares none.
inline bool ranges_overlap(const void *a, size_t a_len, const void *b, size_t b_len) {
  const uintptr_t pa = reinterpret_cast<uintptr_t>(a);
  const uintptr_t pb = reinterpret_cast<uintptr_t>(b);
  return a_len != 0 && b_len != 0 && pa < pb + b_len && pb < pa + a_len;
}

#endif
