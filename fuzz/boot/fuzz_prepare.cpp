// Input: a control byte, the core count (one byte, doubled), the first word
// of the failed-core bitmap (8 bytes, little-endian), then the device tree
// of an unsecure package, which nobody verified: it lies at "dtbloadaddr"
// as unpacking left it, at the end of a DDR range, so a read past the dtb
// area faults. The control byte picks one-cell "reg" entries (bit 0), the
// core report (bit 1), DDR isolation (bit 2) and a missing "dtbloadaddr"
// for the hand-off (bit 3). The loader prepares the boot (command line,
// device-tree memory step, core report, boot flag) and jumps: the run ends
// at the firmware's hand-off.
//
// Checked besides ASan: the hand-off record points at readable memory; a
// tree that libfdt reads whole before the step is still whole after it; the
// heap holds what it held before the input.
#include <libfdt.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/loader_board.h"
#include "loader/boot/boot_context.h"
#include "loader/boot/prepare/cmdline/cmdline.h"
#include "loader/boot/prepare/handoff/handoff.h"
#include "loader/boot/prepare/memory/mem_map.h"
#include "loader/startup/dfx.h"
#include "platform/phys_mem.h"
#include "platform/platform.h"
#include "platform/system_table.h"

namespace {

// The sample board's RAM (QEMU virt, 1 GiB at 0x40000000): the memory node
// of its tree covers it, so the map is built from the tree.
constexpr uint64_t kDdr = 0x40000000ull;
constexpr uint64_t kDdrSize = 0x40000000ull;
constexpr uint64_t kHighDdr = 0x100000000ull;
constexpr uint64_t kHighDdrSize = 0x1000000ull;
constexpr uint64_t kKernel = kDdr + 0x80000;
constexpr uint64_t kInitrd = kDdr + 0x800000;
constexpr uint64_t kDtbMax = 0x100000;
constexpr uint64_t kDtb = kDdr + kDdrSize - kDtbMax;

void setup(sim::SimBoard &board) {
  if (!board.map_ddr({{kDdr, kDdrSize}, {kHighDdr, kHighDdrSize}})) fuzz::fail("no DDR");
  platform_set_system_table(board.system_table());
}

// What one input leaves in the loader's boot-time state, given back.
void release_boot_state() {
  for (MemNode *n = g_mem_node_list; n != nullptr;) {
    MemNode *next = n->next;
    mem_free(n);
    n = next;
  }
  g_mem_node_list = nullptr;
  g_ddr_info = DdrLayout{};
  g_ddr_err_list = DdrIsolList{};
  g_ddr_actual_isol_list = DdrIsolList{};
  for (CmdlineItem *it = g_cmdline_item_list.next; it != nullptr && it != &g_cmdline_item_list;) {
    CmdlineItem *next = it->next;
    mem_free(it);
    it = next;
  }
  g_cmdline_item_list.next = g_cmdline_item_list.prev = &g_cmdline_item_list;
  g_cpu_isol_info = CpuIsolateInfo{};
}

uint64_t le64(const uint8_t *p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; i--) v = (v << 8) | p[i];
  return v;
}

// The heap's blocks but those of the OS files' load ranges, which the
// loader lists once for the run.
uint64_t heap_blocks(sim::SimBoard &board) {
  uint64_t kept = 0;
  for (const OsRangeNode *n = g_os_range_list.next; n != nullptr && n != &g_os_range_list; n = n->next) kept++;
  return board.heap_stats().live_blocks - kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  sim::SimBoard &board = fuzz::loader_board(setup);
  if (size < 10 || size - 10 > kDtbMax) return 0;
  const uint8_t control = data[0];
  const uint8_t *tree = data + 10;
  const size_t tree_len = size - 10;

  uint8_t *dtb = static_cast<uint8_t *>(phys_to_ptr(kDtb, kDtbMax));
  std::memset(dtb, 0, kDtbMax);
  std::memcpy(dtb, tree, tree_len);
  const bool whole_before = fdt_check_full(tree, tree_len) == 0;

  sim::PcfModel &pcf = board.pcf();
  pcf.numbers = {{"memtype", control & 1},
                 {"cpu_isolate_enable", (control >> 1) & 1},
                 {"ddr_isolate_enable", (control >> 2) & 1},
                 {"rsvmem_size_high", 0x200000},
                 {"acpi_boot_flag", 0}};
  if ((control & 8) == 0) pcf.numbers["dtbloadaddr"] = kDtb;
  pcf.strings = {{"bootargs", "console=ttyAMA0,115200 earlycon"}};
  board.clear_captures();
  board.handoff.reset();

  g_cpu_isol_info.core_num = 2u * data[1];
  g_cpu_isol_info.core_map[0] = le64(data + 2);
  g_cpu_isol_info.core_map[3] = le64(data + 2) >> 7;
  g_cpu_isol_info.fail_num = __builtin_popcountll(g_cpu_isol_info.core_map[0]);

  static BootOsContext &ctx = g_bt_os;
  ctx = BootOsContext{};
  ctx.file_mode = FILE_MODE_OSPKG;
  ctx.files[BOOT_FILE_KERNEL].load_addr = kKernel;
  ctx.files[BOOT_FILE_KERNEL].length = 0x1000;
  ctx.files[BOOT_FILE_INITRD].load_addr = kInitrd;
  ctx.files[BOOT_FILE_INITRD].length = 0x1000;
  ctx.files[BOOT_FILE_DTB].load_addr = kDtb;
  ctx.files[BOOT_FILE_DTB].max_size = kDtbMax;
  ctx.files[BOOT_FILE_DTB].length = tree_len;

  const uint64_t heap_before = heap_blocks(board);
  const sim::RunOutcome out = sim::sim_run(board, []() -> EfiStatus {
    (void)prepare_boot_os(&ctx);
    return jump_os(&ctx);
  });
  if (out.end != sim::RunEnd::kHandOffFdt || !board.handoff) fuzz::fail("the boot did not reach the hand-off");
  if (!board.handoff->readable) fuzz::fail("the hand-off record points outside DDR");
  const uint64_t dtb_len = ctx.files[BOOT_FILE_DTB].length;
  if (dtb_len > kDtbMax) fuzz::fail("the dtb length passes its area");
  if (whole_before && fdt_check_full(dtb, dtb_len) != 0) fuzz::fail("a whole tree was handed over broken");

  release_boot_state();
  if (heap_blocks(board) != heap_before) fuzz::fail("the heap holds blocks the input left");
  return 0;
}
