// The fourth boot stage: everything the kernel needs before it starts.
#include "loader/boot/prepare/cmdline/cmdline.h"
#include "loader/boot/prepare/handoff/handoff.h"
#include "loader/boot/prepare/memory/os_mem.h"
#include "loader/boot/prepare/os_measure.h"
#include "loader/devices/time_stats.h"
#include "loader/storage/env.h"
#include "platform/platform.h"

namespace {

struct CostLine {
  const char *fmt;
  const char *from;
  const char *to;
};

const CostLine kPackageCosts[] = {
    {"load ospkg cost time %lld ns\r\n", "ospkg_load_start", "ospkg_load_end"},
    {"check ospkg cost time %lld ns\r\n", "ospkg_check_start", "ospkg_check_end"},
};

const CostLine kFileCosts[] = {
    {"load kernel cost time %lld ns\r\n", "kernel_load_start", "kernel_load_end"},
    {"check kernel cost time %lld ns\r\n", "kernel_check_start", "kernel_check_end"},
    {"load initrd cost time %lld ns\r\n", "initrd_load_start", "initrd_load_end"},
    {"check initrd cost time %lld ns\r\n", "initrd_check_start", "initrd_check_end"},
    {"load dtb cost time %lld ns\r\n", "dtb_load_start", "dtb_load_end"},
    {"check dtb cost time %lld ns\r\n", "dtb_check_start", "dtb_check_end"},
};

void print_costs(const CostLine *lines, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    log_print(LOG_NOTABLE, lines[i].fmt, (long long)time_stats_cost(lines[i].from, lines[i].to));
  }
}

void set_boot_ok(void) {
  char name[] = "BOOT_OK0";
  if (get_boot_area() != 0) name[sizeof(name) - 2] = '1';
  if (env_set_num(name, 1, 10) != 0) log_print(LOG_ERROR, "[ERROR] Set %s failed\n\r", name);
}

}  // namespace

uint32_t prepare_boot_os(BootOsContext *ctx) {
  bootargs_prepare(ctx);
  if (ctx->acpi_boot_flag == 1) {
    acpi_mem_prepare();
  } else {
    fdt_mem_prepare();
  }
  os_measure_and_hash(ctx);
  set_boot_ok();
  time_stats_add_dot("TessarinEnd");
  if (time_stats_check() != 0) {
    if (ctx->file_mode == FILE_MODE_OSPKG) {
      print_costs(kPackageCosts, sizeof(kPackageCosts) / sizeof(kPackageCosts[0]));
    } else {
      print_costs(kFileCosts, sizeof(kFileCosts) / sizeof(kFileCosts[0]));
    }
    log_print(LOG_NOTABLE, "Total cost time %lld ns\r\n", (long long)time_stats_cost("TessarinEntry", "TessarinEnd"));
  }
  return 0;
}
