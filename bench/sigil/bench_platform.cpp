// Plain stand-ins for the platform services, so that the heap costs the same
// for the library as malloc does for OpenSSL.
#include <cstdlib>

#include "platform/platform.h"

void *mem_malloc(uint64_t size) {
  return std::malloc(size == 0 ? 1 : size);
}
void mem_free(void *block) {
  std::free(block);
}
void log_print(uint32_t, const char *, ...) {}
