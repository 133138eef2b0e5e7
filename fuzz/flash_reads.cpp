#include "fuzz/flash_reads.h"

#include "fuzz/loader_board.h"

namespace fuzz {
namespace {

BsNorFlashReadFn g_nor_read = nullptr;
BsNandFlashReadFn g_nand_read = nullptr;

void *board_op(sim::SimBoard &board, uint32_t group, uint32_t op) {
  void *const *ops = static_cast<void *const *>(board.table()[group]);
  return ops == nullptr ? nullptr : ops[op];
}

int nor_read(uint32_t device, uint64_t offset, void *buf, uint64_t len) {
  flash_reads().push_back({false, offset, 0, len, buf});
  return g_nor_read(device, offset, buf, len);
}

int nand_read(uint64_t offset, uint64_t border, void *dst, uint64_t len) {
  flash_reads().push_back({true, offset, border, len, dst});
  return g_nand_read(offset, border, dst, len);
}

}  // namespace

std::vector<FlashRead> &flash_reads() {
  static std::vector<FlashRead> reads;
  return reads;
}

void watch_flash_reads(sim::SimBoard &board) {
  g_nor_read = reinterpret_cast<BsNorFlashReadFn>(board_op(board, BS_GROUP_NOR_FLASH, BS_NOR_FLASH_READ));
  g_nand_read = reinterpret_cast<BsNandFlashReadFn>(board_op(board, BS_GROUP_NAND_FLASH, BS_NAND_FLASH_READ));
  if (g_nor_read == nullptr || g_nand_read == nullptr) fail("the board has no flash reads to watch");
  board.set_op_fn(BS_GROUP_NOR_FLASH, BS_NOR_FLASH_READ, nor_read);
  board.set_op_fn(BS_GROUP_NAND_FLASH, BS_NAND_FLASH_READ, nand_read);
}

}  // namespace fuzz
