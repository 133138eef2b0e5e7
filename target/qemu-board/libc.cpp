// What libfdt needs from the C library beyond the image's C runtime.
#include <stddef.h>

extern "C" size_t strnlen(const char *s, size_t max) {
  size_t n = 0;
  while (n < max && s[n] != '\0') ++n;
  return n;
}
