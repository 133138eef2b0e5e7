// Files, directories and terminals, for libcrypto's file store, random seed
// files, directory lookups and password prompts. None exists here: every call
// fails.
#include "target/crt/crt_fail.h"

extern "C" int open(const char *, int, ...) {
  return crt_fail(kCrtEnoent);
}
extern "C" int close(int) {
  return crt_fail(kCrtEbadf);
}
extern "C" long read(int, void *, unsigned long) {
  return crt_fail(kCrtEbadf);
}
extern "C" long write(int, const void *, unsigned long) {
  return crt_fail(kCrtEbadf);
}
extern "C" int fstat(int, void *) {
  return crt_fail(kCrtEbadf);
}
extern "C" int stat(const char *, void *) {
  return crt_fail(kCrtEnoent);
}
extern "C" int fcntl(int, int, ...) {
  return crt_fail(kCrtEbadf);
}
extern "C" int ioctl(int, unsigned long, ...) {
  return crt_fail(kCrtEbadf);
}
extern "C" int tcgetattr(int, void *) {
  return crt_fail(kCrtEbadf);
}
extern "C" int tcsetattr(int, int, const void *) {
  return crt_fail(kCrtEbadf);
}
extern "C" void *opendir(const char *) {
  return crt_fail_null(kCrtEnoent);
}
extern "C" void *readdir(void *) {
  return crt_fail_null(kCrtEbadf);
}
extern "C" int closedir(void *) {
  return crt_fail(kCrtEbadf);
}
