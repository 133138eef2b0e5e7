// Standard I/O for libcrypto's file BIOs, configuration loading and debug
// printing. A UEFI application has no streams: no file opens (so no
// configuration file is read, which OpenSSL takes as "use the defaults"),
// and every operation on a stream fails.
#include <stdarg.h>
#include <stddef.h>

#include "target/crt/crt_fail.h"

// EOF is -1, which crt_fail returns.

// No standard streams.
extern "C" void *stdin = nullptr;
extern "C" void *stderr = nullptr;

extern "C" void *fopen(const char *, const char *) {
  return crt_fail_null(kCrtEnoent);
}
extern "C" void *fopen64(const char *, const char *) {
  return crt_fail_null(kCrtEnoent);
}
extern "C" int fclose(void *) {
  return crt_fail(kCrtEbadf);
}
extern "C" size_t fread(void *, size_t, size_t, void *) {
  (void)crt_fail(kCrtEbadf);
  return 0;
}
extern "C" size_t fwrite(const void *, size_t, size_t, void *) {
  (void)crt_fail(kCrtEbadf);
  return 0;
}
extern "C" char *fgets(char *, int, void *) {
  return static_cast<char *>(crt_fail_null(kCrtEbadf));
}
extern "C" int fputs(const char *, void *) {
  return crt_fail(kCrtEbadf);
}
extern "C" int fputc(int, void *) {
  return crt_fail(kCrtEbadf);
}
extern "C" int fflush(void *) {
  return crt_fail(kCrtEbadf);
}
// A stream that is not there is at its end and in error.
extern "C" int feof(void *) {
  return 1;
}
extern "C" int ferror(void *) {
  return 1;
}
extern "C" int fileno(void *) {
  return crt_fail(kCrtEbadf);
}
extern "C" int fseek(void *, long, int) {
  return crt_fail(kCrtEbadf);
}
extern "C" long ftell(void *) {
  return crt_fail(kCrtEbadf);
}
// Nowhere to print: nothing is printed.
extern "C" void perror(const char *) {}
extern "C" int __fprintf_chk(void *, int, const char *, ...) {
  return crt_fail(kCrtEbadf);
}
extern "C" int __vfprintf_chk(void *, int, const char *, va_list) {
  return crt_fail(kCrtEbadf);
}
// Nothing is scanned: input failure.
extern "C" int __isoc99_sscanf(const char *, const char *, ...) {
  return crt_fail(kCrtEinval);
}
// No message texts: an empty one and ERANGE (glibc's XSI strerror_r).
extern "C" int __xpg_strerror_r(int, char *buf, size_t len) {
  if (len != 0) buf[0] = '\0';
  return kCrtErange;
}
