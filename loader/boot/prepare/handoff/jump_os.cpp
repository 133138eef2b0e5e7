// The last boot stage: hand kernel, initrd, device tree or memory ranges and
// command line to the firmware, which does not return when the kernel starts.
#include "loader/boot/prepare/handoff/handoff.h"
#include "loader/boot/prepare/memory/os_mem.h"
#include "loader/startup/dfx.h"
#include "loader/storage/env.h"
#include "platform/board_services.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t kJumpFailed = 0xFFFFFFFFu;

void fill_params(const BootOsContext *ctx, BootLinuxParams *p) {
  const BootFile *f = ctx->files;
  p->kernel_addr = f[BOOT_FILE_KERNEL].load_addr;
  p->kernel_size = f[BOOT_FILE_KERNEL].length;
  p->initrd_addr = f[BOOT_FILE_INITRD].load_addr;
  p->initrd_size = f[BOOT_FILE_INITRD].length;
  p->dtb_addr = f[BOOT_FILE_DTB].load_addr;
  p->dtb_size = f[BOOT_FILE_DTB].length;
  p->cmdline = (uint64_t)(uintptr_t)ctx->bootargs;
}

// The environment's changes of this boot reach flash whether or not the
// kernel then starts; a failed save does not hold the hand-off back.
void save_before_handoff(const BootLinuxParams *p) {
  if (saveenv() != 0) log_print(LOG_ERROR, "[ERROR] Failed to save env\r\n");
  log_print(LOG_PROGRESS, "Kernelsize 0x%llx, initrdsize 0x%llx, dtbsize 0x%llx\r\n",
            (unsigned long long)p->kernel_size, (unsigned long long)p->initrd_size, (unsigned long long)p->dtb_size);
}

// The firmware would start whatever lies at address 0: a boot without a
// kernel, or a device-tree boot without its tree, stops here. The initrd is
// optional. A kernel needs its length too; a tree is known by its address,
// since its header gives its size.
bool file_present(const BootFile &file, const char *what, bool needs_length) {
  if (file.load_addr != 0 && (file.length != 0 || !needs_length)) return true;
  log_print(LOG_ERROR, "[ERROR] No %s to boot, addr 0x%llx, size 0x%llx\r\n", what, (unsigned long long)file.load_addr,
            (unsigned long long)file.length);
  return false;
}

}  // namespace

uint32_t jump_os(BootOsContext *ctx) {
  log_print(LOG_NOTABLE, "Start Boot OS\r\n");
  if (!file_present(ctx->files[BOOT_FILE_KERNEL], "kernel", true)) return kJumpFailed;
  if (ctx->acpi_boot_flag == 1) return jump_os_acpi(ctx);
  if (!file_present(ctx->files[BOOT_FILE_DTB], "device tree", false)) return kJumpFailed;
  BootLinuxParams params = {};
  fill_params(ctx, &params);
  save_before_handoff(&params);
  BsBootBootupLinuxFdtFn boot = bs_op<BsBootBootupLinuxFdtFn>(BS_GROUP_BOOT, BS_BOOT_BOOTUP_LINUX_FDT);
  if (boot == nullptr) {
    log_print(LOG_ERROR, "[ERROR] bootup linux with fdt is NULL.\n\r");
    return kJumpFailed;
  }
  int r = boot(&params);
  if (r != 0) log_print(LOG_ERROR, "[ERROR] bootup linux with fdt fail.[%d]\n\r", r);
  return kJumpFailed;
}

uint32_t jump_os_acpi(BootOsContext *ctx) {
  DdrRange ranges[MEM_PHYS_RANGE_MAX];
  BootLinuxAcpiParams params = {};
  fill_params(ctx, &params.base);
  params.mem_range_count = acpi_mem_ranges_fill(ranges);
  params.mem_ranges = (uint64_t)(uintptr_t)ranges;
  for (uint32_t i = 0; i < 4; ++i) params.isolated_cpus[i] = g_cpu_isol_info.core_map[i];
  save_before_handoff(&params.base);
  BsBootBootupLinuxAcpiFn boot = bs_op<BsBootBootupLinuxAcpiFn>(BS_GROUP_BOOT, BS_BOOT_BOOTUP_LINUX_ACPI);
  if (boot == nullptr) {
    log_print(LOG_ERROR, "[ERROR] bootup linux with acpi is NULL.\n\r");
    return kJumpFailed;
  }
  int r = boot(&params);
  if (r != 0) log_print(LOG_ERROR, "[ERROR] bootup linux with acpi fail.[%d]\n\r", r);
  return kJumpFailed;
}
