// What the C runtime's failing stubs share: errno and its values (glibc's
// numbers, which libcrypto was built against). A stub sets errno and returns
// the failure value its call documents.
#ifndef TESSARIN_TARGET_CRT_CRT_FAIL_H
#define TESSARIN_TARGET_CRT_CRT_FAIL_H

constexpr int kCrtEnoent = 2;
constexpr int kCrtEbadf = 9;
constexpr int kCrtEagain = 11;
constexpr int kCrtEnomem = 12;
constexpr int kCrtEinval = 22;
constexpr int kCrtErange = 34;
constexpr int kCrtEnosys = 38;

extern "C" int *__errno_location(void);

// errno = err; -1.
inline int crt_fail(int err = kCrtEnosys) {
  *__errno_location() = err;
  return -1;
}

// errno = err; null.
inline void *crt_fail_null(int err = kCrtEnosys) {
  *__errno_location() = err;
  return nullptr;
}

#endif
