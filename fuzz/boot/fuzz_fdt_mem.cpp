// Input: a device tree, placed at "dtbloadaddr" in simulated DDR. The
// device-tree memory step opens it through the firmware's tree operations
// (libfdt), reads and edits its memory node and writes it back: whatever
// the header says, nothing may read or write outside the tree and its copy.
#include <cstdint>
#include <cstring>

#include "loader/boot/boot_context.h"
#include "loader/boot/prepare/memory/mem_map.h"
#include "loader/boot/prepare/memory/os_mem.h"
#include "platform/board_services.h"
#include "platform/phys_mem.h"
#include "sim/board/sim_board.h"

namespace {

constexpr uint64_t kDdr = 0x80000000ull;
constexpr uint64_t kDdrSize = 0x200000;
// The tree's area runs to the end of DDR: a read past it faults.
constexpr uint64_t kDtb = kDdr + 0x100000;
constexpr uint64_t kDtbMax = kDdr + kDdrSize - kDtb;

sim::SimBoard &fuzz_board() {
  static sim::SimBoard *board = [] {
    auto *b = new sim::SimBoard();
    if (!b->map_ddr({{kDdr, kDdrSize}})) __builtin_trap();
    b->pcf().numbers["dtbloadaddr"] = kDtb;
    b->pcf().numbers["rsvmem_size_high"] = 0x10000;
    bs_table_set(b->table());
    return b;
  }();
  return *board;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  sim::SimBoard &board = fuzz_board();
  board.clear_log();
  board.clear_calls();
  if (size > kDtbMax) return 0;
  void *area = phys_to_ptr(kDtb, kDtbMax);
  std::memset(area, 0, kDtbMax);
  if (size > 0) std::memcpy(area, data, size);
  BootFile &dtb = g_bt_os.files[BOOT_FILE_DTB];
  dtb.load_addr = kDtb;
  dtb.max_size = kDtbMax;
  dtb.length = size;
  fdt_mem_prepare();
  // The map is built once per boot: give its nodes back for the next input.
  while (g_mem_node_list != nullptr) mem_node_unlink(g_mem_node_list);
  if (board.heap_stats().live_blocks != 0) __builtin_trap();
  return 0;
}
