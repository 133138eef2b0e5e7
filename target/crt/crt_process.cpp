// Process queries, for libcrypto's fork detection, page-size lookups and
// entropy gathering (getrandom through syscall). There is one process; the
// rest fails, so libcrypto's own random generator has no seed here.
#include "target/crt/crt_fail.h"

// The one process.
extern "C" int getpid(void) {
  return 1;
}
extern "C" long sysconf(int) {
  return crt_fail(kCrtEinval);
}
extern "C" int uname(void *) {
  return crt_fail();
}
extern "C" long syscall(long, ...) {
  return crt_fail();
}
// libcrypto's weak reference for seeding: no entropy source here.
extern "C" int getentropy(void *, unsigned long) {
  return crt_fail();
}
