// Linked into every fuzz target with -Wl,--wrap=LLVMFuzzerTestOneInput:
// after each input OpenSSL's per-thread error queue is emptied. Entries an
// input leaves there look like memory it kept, and after enough such inputs
// libFuzzer stops checking each input for leaks.
#include <openssl/err.h>

#include <cstddef>
#include <cstdint>

extern "C" int __real_LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

extern "C" int __wrap_LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const int result = __real_LLVMFuzzerTestOneInput(data, size);
  ERR_clear_error();
  return result;
}
