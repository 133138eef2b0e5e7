// The ACPI memory step: the DDR layout, less the configured reservations,
// the reserved memory and the DDR error windows, as a list of ranges.
#include "loader/boot/prepare/memory/os_mem.h"
#include "loader/startup/dfx.h"
#include "platform/platform.h"

namespace {
constexpr uint32_t kResvMemNumbers = 20;
}  // namespace

void acpi_mem_prepare(void) {
  log_print(LOG_PROGRESS, "Prepare memory for acpi boot\r\n");
  const DdrRangeInfo *info = get_ddr_range_info();
  if (info == nullptr) return;
  for (uint64_t i = 0; i < info->count; ++i) mem_node_add_phys(info->ranges[i].base, info->ranges[i].size);

  uint64_t resv[kResvMemNumbers] = {};
  const uint32_t n = pcf_get_array("resv_mem", resv, kResvMemNumbers);
  if (n % 2 != 0) {
    log_print(LOG_ERROR, "[ERROR] Reserved memory is not configured as required, num(%u)\r\n", n);
    log_print(LOG_ERROR, "[ERROR] Prepare memory resv mem init failed.\r\n");
    return;
  }
  for (uint32_t k = 0; k + 1 < n; k += 2) {
    (void)mem_node_remove(resv[k], resv[k + 1], 0);  // a pair outside DDR is logged and skipped
  }
  if (do_resv_mem() != 0) {
    log_print(LOG_ERROR, "[ERROR] Compute resv mem init failed.\r\n");
    return;
  }
  log_print(LOG_PROGRESS, "Begin ddr isolate\r\n");
  if (ddr_isolate_enabled() == 1) ddr_isol_save();
}

uint32_t acpi_mem_ranges_fill(DdrRange ranges[MEM_PHYS_RANGE_MAX]) {
  uint64_t starts[MEM_PHYS_RANGE_MAX] = {};
  uint64_t lengths[MEM_PHYS_RANGE_MAX] = {};
  const uint32_t count = mem_node_to_phys(starts, lengths);
  for (uint32_t i = 0; i < MEM_PHYS_RANGE_MAX; ++i) {
    ranges[i].base = i < count ? starts[i] : 0;
    ranges[i].size = i < count ? lengths[i] : 0;
  }
  return count;
}
