// Clocks and sleeps, for libcrypto's random generator reseeding and
// certificate time checks (the product judges time itself). There is no
// calendar clock here: every call fails.
#include "target/crt/crt_fail.h"

extern "C" long time(long *t) {
  if (t != nullptr) *t = -1;
  return crt_fail();
}
extern "C" int gettimeofday(void *, void *) {
  return crt_fail();
}
extern "C" int clock_gettime(int, void *) {
  return crt_fail(kCrtEinval);
}
extern "C" void *gmtime_r(const long *, void *) {
  return crt_fail_null(kCrtEinval);
}
// Not slept: all seconds remain.
extern "C" unsigned sleep(unsigned seconds) {
  return seconds;
}
extern "C" int usleep(unsigned) {
  return crt_fail();
}
