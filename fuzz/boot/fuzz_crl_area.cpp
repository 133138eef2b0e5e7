// Input: the bytes of one flash CRL area. The CRL search walks it and the
// signature library decodes the run it finds against the built-in root; the
// area is exactly as long as the input, so a read past its end faults.
#include <cstdint>
#include <vector>

#include "fuzz/loader_board.h"
#include "loader/boot/check/cms_verify.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::loader_board().clear_captures();
  if (size > 0x10000) return 0;
  std::vector<uint8_t> area(data, data + size);
  CrlBlob out = {0, nullptr};
  (void)Crl_file_find(area.empty() ? nullptr : area.data(), &out, static_cast<uint32_t>(area.size()));
  return 0;
}
