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

// Reached only with a variable getenv found, which never happens: converts
// nothing (*end = text, result 0), as for text without digits.
extern "C" unsigned long strtoul(const char *text, char **end, int base) {
  (void)base;
  if (end != nullptr) *end = const_cast<char *>(text);
  return 0;
}
