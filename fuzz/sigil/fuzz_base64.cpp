// Base64 text as PEM bodies carry it: the decoder reads only the given
// characters and writes no more than its length pass promised; canonical
// text (alphabet only, whole groups, at most two final pads) decodes to
// what OpenSSL's EVP_DecodeBlock gives.
#include <openssl/evp.h>

#include <cstring>
#include <vector>

#include "fuzz/sigil/view_check.h"
#include "sigil/asn1/base64.h"
#include "sigil/memory.h"
#include "tests/sigil_host/host_platform.h"

namespace {

// The number of final pads of canonical text, or -1 when it is not canonical.
int canonical_pads(const char *text, size_t len) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (len == 0 || len % 4 != 0) return -1;
  int pads = 0;
  while (pads < 2 && text[len - 1 - pads] == '=') ++pads;
  for (size_t i = 0; i < len - pads; ++i)
    if (text[i] == '\0' || std::strchr(alphabet, text[i]) == nullptr) return -1;
  return pads;
}

void same_as_openssl(const char *text, size_t len, const uint8_t *out, int32_t written) {
  const int pads = canonical_pads(text, len);
  if (pads < 0) return;
  std::vector<unsigned char> want(len / 4 * 3);
  const int n = EVP_DecodeBlock(want.data(), reinterpret_cast<const unsigned char *>(text), static_cast<int>(len));
  if (n < 0) return;
  want.resize(static_cast<size_t>(n - pads));
  if (written != static_cast<int32_t>(want.size()) || std::memcmp(out, want.data(), want.size()) != 0)
    sigil_fuzz::fail("Base64 decoded otherwise than OpenSSL");
}

}  // namespace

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
    same_as_openssl(text, size, out, written);
    InternalFree(out);
  }
  sigil_fuzz::expect_heap_empty();
  return 0;
}
