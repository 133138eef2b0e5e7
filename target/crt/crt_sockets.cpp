// Sockets and name lookups, for libcrypto's socket BIOs and the kernel crypto
// engine (AF_ALG). There is no network stack here: every call fails.
#include "target/crt/crt_fail.h"

constexpr int kEaiFail = -4;  // glibc's EAI_FAIL

extern "C" int socket(int, int, int) {
  return crt_fail();
}
extern "C" int bind(int, const void *, unsigned) {
  return crt_fail(kCrtEbadf);
}
extern "C" int connect(int, const void *, unsigned) {
  return crt_fail(kCrtEbadf);
}
extern "C" int listen(int, int) {
  return crt_fail(kCrtEbadf);
}
extern "C" int accept(int, void *, unsigned *) {
  return crt_fail(kCrtEbadf);
}
extern "C" int shutdown(int, int) {
  return crt_fail(kCrtEbadf);
}
extern "C" int getsockname(int, void *, unsigned *) {
  return crt_fail(kCrtEbadf);
}
extern "C" int getsockopt(int, int, int, void *, unsigned *) {
  return crt_fail(kCrtEbadf);
}
extern "C" int setsockopt(int, int, int, const void *, unsigned) {
  return crt_fail(kCrtEbadf);
}
extern "C" long recvmsg(int, void *, int) {
  return crt_fail(kCrtEbadf);
}
extern "C" long sendmsg(int, const void *, int) {
  return crt_fail(kCrtEbadf);
}
extern "C" int select(int, void *, void *, void *, void *) {
  return crt_fail();
}
extern "C" int getaddrinfo(const char *, const char *, const void *, void **) {
  return kEaiFail;
}
// getaddrinfo never returns a list, so there is none to free.
extern "C" void freeaddrinfo(void *) {}
extern "C" const char *gai_strerror(int) {
  return "no network";
}
extern "C" int getnameinfo(const void *, unsigned, char *, unsigned, char *, unsigned, int) {
  return kEaiFail;
}
extern "C" void *gethostbyname(const char *) {
  return crt_fail_null();
}

// The fd-set index check of _FORTIFY_SOURCE, as glibc's: no descriptor is
// ever open, but the computation is exact and a descriptor out of range stops.
extern "C" long __fdelt_chk(long fd) {
  if (fd < 0 || fd >= 1024) __builtin_trap();
  return fd / 64;
}
