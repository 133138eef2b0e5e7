// Input: the bytes of one flash CRL area. The CRL search walks it and the
// signature library decodes the run it finds against the built-in root; the
// area is exactly as long as the input, so a read past its end faults.
#include <cstdint>
#include <vector>

#include "loader/boot/check/cms_verify.h"
#include "platform/board_services.h"
#include "sim/board/sim_board.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static sim::SimBoard *board = [] {
    auto *b = new sim::SimBoard();
    bs_table_set(b->table());
    return b;
  }();
  board->clear_log();
  board->clear_calls();
  if (size > 0x10000) return 0;
  std::vector<uint8_t> area(data, data + size);
  CrlBlob out = {0, nullptr};
  (void)Crl_file_find(area.empty() ? nullptr : area.data(), &out, static_cast<uint32_t>(area.size()));
  return 0;
}
