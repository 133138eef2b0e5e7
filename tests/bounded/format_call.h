// Calls into vsnprintf_core and the host vsnprintf with a runtime format:
// plain variadic helpers, so the compiler's format checking stays out of
// generated formats.
#ifndef TESSARIN_TESTS_BOUNDED_FORMAT_CALL_H
#define TESSARIN_TESTS_BOUNDED_FORMAT_CALL_H

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <string>

#include "bounded/bounded.h"

inline int core_format(char *dest, size_t dest_max, const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const int rc = vsnprintf_core(dest, dest_max, fmt, args);
  va_end(args);
  return rc;
}

inline int host_format(char *dest, size_t dest_max, const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const int rc = vsnprintf(dest, dest_max, fmt, args);
  va_end(args);
  return rc;
}

#endif
