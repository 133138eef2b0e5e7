// Input: one control byte, then an OS file. The file is placed at its load
// address in simulated DDR and goes through the check and the unpacking in package or file
// mode, with the multi-tree choice on.
#include <cstdint>
#include <cstring>

#include "fuzz/loader_board.h"
#include "loader/boot/boot_context.h"
#include "loader/boot/check/cc_head.h"
#include "loader/boot/check/file_check.h"
#include "loader/boot/unpack/unpack.h"
#include "platform/phys_mem.h"

namespace {

constexpr uint64_t kDdr = 0x80000000ull;
constexpr uint64_t kRegion = 0x40000;  // per file
// Each file's region is a DDR range of its own with an unmapped hole behind
// it, so an overrun of any region faults, not only of the last one.
constexpr uint64_t kHole = 0x10000;
constexpr uint64_t kStride = kRegion + kHole;
constexpr uint64_t kFileAddr[5] = {0, kDdr, kDdr + kStride, kDdr + 2 * kStride, kDdr + 3 * kStride};

void setup(sim::SimBoard &board) {
  if (!board.map_ddr(
          {{kFileAddr[1], kRegion}, {kFileAddr[2], kRegion}, {kFileAddr[3], kRegion}, {kFileAddr[4], kRegion}}))
    fuzz::fail("no DDR");
  board.pcf().numbers["multdtbmod"] = 1;
  board.pcf().arrays["multdtbsselectflag"] = {1, 2, 3, 4};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  sim::SimBoard &board = fuzz::loader_board(setup);
  board.clear_captures();
  if (size < 1 || size - 1 > kRegion) return 0;
  uint8_t control = data[0];
  const uint8_t *file = data + 1;
  size_t len = size - 1;

  BootOsContext ctx{};
  ctx.file_mode = (control & 1) ? 1 : 3;
  ctx.acpi_boot_flag = (control >> 1) & 1;
  const char *names[5] = {"boot", "kernel", "initrd", "dtb", "ospkg"};
  for (uint32_t t = 1; t <= 4; t++) {
    std::strcpy(ctx.files[t].type_name, names[t]);
    ctx.files[t].load_addr = kFileAddr[t];
    ctx.files[t].max_size = kRegion;
  }
  uint32_t target = ctx.file_mode == 1 ? BOOT_FILE_OSPKG : BOOT_FILE_KERNEL + (control >> 2) % 3;
  for (uint32_t t = 1; t <= 4; t++) {
    std::memset(phys_to_ptr(kFileAddr[t], kRegion), 0, kRegion);
  }
  std::memcpy(phys_to_ptr(kFileAddr[target], len), file, len);
  if (ctx.file_mode == 3) {
    for (uint32_t t = 1; t <= 3; t++) {
      if (t != target) ctx.files[t].load_addr = 0;
    }
  }
  // Bit 6: signatures demanded (the package layout check runs).
  g_sig_verify_need = (control & 0x40) ? 1 : 0;
  if (bootfile_check_with(&ctx, target, (control & 0x80) != 0) == 0) {
    (void)unpack_os_file(&ctx);
  } else {
    // The unchecked path too: unpacking must stay in bounds on any bytes.
    (void)unpack_os_file(&ctx);
  }
  return 0;
}
