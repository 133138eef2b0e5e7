// Base64 text as PEM bodies carry it: the decoder reads only the given
// characters and writes no more than its length pass promised.
#include "fuzz/sigil/view_check.h"
#include "sigil/asn1/base64.h"
#include "sigil/memory.h"
#include "tests/sigil_host/host_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > INT32_MAX) return 0;
  const auto *text = reinterpret_cast<const char *>(data);
  const auto count = static_cast<int32_t>(size);
  int32_t trimmed = 0, decoded = 0;
  const uint32_t len_rc = InternalB64GetDecLen(text, count, &trimmed, &decoded);
  uint8_t *out = nullptr;
  int32_t written = 0;
  if (InternalBase64Decode(text, count, &out, &written) == 0) {
    if (len_rc != 0) sigil_fuzz::fail("decoded text the length pass refused");
    if (written < 0 || written > decoded) sigil_fuzz::fail("more bytes than the length pass promised");
    if (sigil_host::heap_block_size(out) != static_cast<uint64_t>(decoded)) sigil_fuzz::fail("buffer size");
    InternalFree(out);
  }
  sigil_fuzz::expect_heap_empty();
  return 0;
}
