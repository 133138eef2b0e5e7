// The process environment libcrypto's CPU-feature probe asks for. A UEFI
// application has neither an auxiliary vector nor environment variables, so
// every lookup answers "not there"; the probe then uses no optional CPU
// instructions (OpenSSL's portable code).
#include <stddef.h>

// No auxiliary vector: 0, as for a missing entry.
extern "C" unsigned long getauxval(unsigned long type) {
  (void)type;
  return 0;
}

// No environment: no variable is set.
extern "C" char *getenv(const char *name) {
  (void)name;
  return nullptr;
}

extern "C" char *secure_getenv(const char *name) {
  (void)name;
  return nullptr;
}
