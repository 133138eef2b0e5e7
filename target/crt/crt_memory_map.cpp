// Memory mapping and shared memory, for libcrypto's secure heap and its
// entropy sources. Not available here: every call fails (mmap and shmat with
// their failure pointer, (void *)-1).
#include <stdint.h>

#include "target/crt/crt_fail.h"

namespace {
void *map_failed(int err) {
  (void)crt_fail(err);
  return reinterpret_cast<void *>(UINTPTR_MAX);
}
}  // namespace

extern "C" void *mmap(void *, unsigned long, int, int, int, long) {
  return map_failed(kCrtEnomem);
}
extern "C" int munmap(void *, unsigned long) {
  return crt_fail(kCrtEinval);
}
extern "C" int mprotect(void *, unsigned long, int) {
  return crt_fail(kCrtEinval);
}
extern "C" int mlock(const void *, unsigned long) {
  return crt_fail(kCrtEnomem);
}
extern "C" int madvise(void *, unsigned long, int) {
  return crt_fail(kCrtEinval);
}
extern "C" int shmget(int, unsigned long, int) {
  return crt_fail(kCrtEnoent);
}
extern "C" void *shmat(int, const void *, int) {
  return map_failed(kCrtEinval);
}
extern "C" int shmdt(const void *) {
  return crt_fail(kCrtEinval);
}
