// User contexts, for libcrypto's asynchronous jobs, which the product never
// starts. Not available: getcontext and setcontext fail; makecontext, which
// has no result, leaves the context as getcontext left it.
#include "target/crt/crt_fail.h"

extern "C" int getcontext(void *) {
  return crt_fail();
}
extern "C" int setcontext(const void *) {
  return crt_fail();
}
extern "C" void makecontext(void *, void (*)(void), int, ...) {}
