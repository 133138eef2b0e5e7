// vsnprintf_core and sprintf_s over the format engine.
#include "bounded/bounded.h"
#include "bounded/format_engine.h"

extern "C" int vsnprintf_core(char *dest, size_t destMax, const char *fmt, va_list args) {
  // No caller passes these; refusing them costs two compares and keeps a
  // cut output from writing at dest[destMax - 1] outside the buffer.
  if (dest == nullptr || destMax == 0 || destMax > BOUNDED_MAX_SIZE) {
    return FMT_ERROR;
  }
  FormatStream stream{static_cast<int>(destMax), dest};
  const int length = fmt_output(&stream, fmt, args);
  // The NUL takes one more byte of the stream.
  if (length >= 0 && --stream.count >= 0) {
    *stream.cur = '\0';
    return length;
  }
  if (stream.count < 0) {
    dest[destMax - 1] = '\0';
    return FMT_TRUNCATED;
  }
  dest[0] = '\0';
  return FMT_ERROR;
}

extern "C" int sprintf_s(char *dest, size_t destMax, const char *fmt, ...) {
  if (dest == nullptr || destMax == 0 || destMax > BOUNDED_MAX_SIZE) {
    return -1;
  }
  va_list args;
  va_start(args, fmt);
  const int length = vsnprintf_core(dest, destMax, fmt, args);
  va_end(args);
  if (length < 0) {
    dest[0] = '\0';
    return -1;
  }
  return length;
}
