// Boot area, board security and the kernel hand-off, which ends the run.
#include "sim/board/models.h"

namespace sim {
namespace {

int boot_fdt(const BootLinuxParams *params) {
  SimBoard &b = board();
  if (auto f = b.enter(BS_GROUP_BOOT, BS_BOOT_BOOTUP_LINUX_FDT, {arg(params)})) return *f;
  if (b.on_handoff_fdt) b.on_handoff_fdt(params);
  b.end_run(RunEnd::kHandOffFdt, 0);
}

int boot_acpi(const BootLinuxAcpiParams *params) {
  SimBoard &b = board();
  if (auto f = b.enter(BS_GROUP_BOOT, BS_BOOT_BOOTUP_LINUX_ACPI, {arg(params)})) return *f;
  if (b.on_handoff_acpi) b.on_handoff_acpi(params);
  b.end_run(RunEnd::kHandOffAcpi, 0);
}

uint32_t boot_area() {
  SimBoard &b = board();
  if (auto f = b.enter(BS_GROUP_BOOT, BS_BOOT_BOOT_AREA, {})) return static_cast<uint32_t>(*f);
  return b.boot_area;
}

uint32_t board_is_secure() {
  SimBoard &b = board();
  if (auto f = b.enter(BS_GROUP_BOOT, BS_BOOT_GET_BOARD_IS_SECURE, {})) return static_cast<uint32_t>(*f);
  return b.board_is_secure;
}

}  // namespace

void fill_boot(SimBoard::GroupOps &ops) {
  ops[BS_BOOT_BOOTUP_LINUX_FDT] = op_ptr<BsBootBootupLinuxFdtFn>(boot_fdt);
  ops[BS_BOOT_BOOTUP_LINUX_ACPI] = op_ptr<BsBootBootupLinuxAcpiFn>(boot_acpi);
  ops[BS_BOOT_BOOT_AREA] = op_ptr<BsBootBootAreaFn>(boot_area);
  ops[BS_BOOT_GET_BOARD_IS_SECURE] = op_ptr<BsBootGetBoardIsSecureFn>(board_is_secure);
}

}  // namespace sim
