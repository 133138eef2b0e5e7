// The dynamic loader, for libcrypto's loadable engines and providers and its
// own pinning in memory. UEFI has none: nothing is ever loaded.
#include "target/crt/crt_fail.h"

extern "C" void *dlopen(const char *, int) {
  return nullptr;
}
extern "C" void *dlsym(void *, const char *) {
  return nullptr;
}
extern "C" int dlclose(void *) {
  return -1;
}
extern "C" char *dlerror(void) {
  return const_cast<char *>("no dynamic loader");
}
// 0: the address is in no loaded object.
extern "C" int dladdr(const void *, void *) {
  return 0;
}
