// Stand-ins for the memory-map routines the DDR test reads, until the memory
// map module lands on this branch (it replaces this file whole): the
// firmware's DDR layout, the configured OS load ranges and the fixed
// reserved size.
#include "bounded/bounded.h"
#include "loader/boot/mem_map.h"
#include "loader/platform/board_services.h"
#include "loader/platform/platform.h"

DdrIsolList g_ddr_err_list = {};
OsRangeNode g_os_range_list = {0, 0, &g_os_range_list, &g_os_range_list};

namespace {

DdrLayout g_pending_layout = {};

}  // namespace

DdrRangeInfo *get_ddr_range_info(void) {
  if (g_pending_layout.initialised == 1) return &g_pending_layout.info;
  auto get = bs_op<BsDdrGetDdrRangeFn>(BS_GROUP_DDR, BS_DDR_GET_DDR_RANGE);
  (void)memset_s(&g_pending_layout.info, sizeof(DdrRangeInfo), sizeof(DdrRangeInfo));
  if (get == nullptr || get(&g_pending_layout.info) != 0) return nullptr;
  if (g_pending_layout.info.count > DDR_RANGE_MAX) g_pending_layout.info.count = DDR_RANGE_MAX;
  g_pending_layout.initialised = 1;
  return &g_pending_layout.info;
}

uint64_t get_ddr_top(void) {
  const DdrRangeInfo *info = get_ddr_range_info();
  if (info == nullptr || info->count == 0) return 0;
  const DdrRange &last = info->ranges[info->count - 1];
  return last.base + last.size;
}

int ddr_range_find(uint64_t phys, uint64_t *base, uint64_t *size) {
  const DdrRangeInfo *info = get_ddr_range_info();
  if (info == nullptr) return -1;
  for (uint64_t i = 0; i < info->count; ++i) {
    const DdrRange &r = info->ranges[i];
    if (phys >= r.base && phys - r.base < r.size) {
      *base = r.base;
      *size = r.size;
      return 0;
    }
  }
  return -1;
}

// The fixed reserved size only; the dynamic one comes with the memory map.
uint64_t get_reserve_mem_size(void) { return pcf_get_num_or_zero("rsvmem_size_high"); }

// The configured load ranges of the OS files, built once.
void os_range_list_init(void) {
  static const char *const kTypes[] = {"kernel", "initrd", "dtb", "ospkg"};
  static OsRangeNode nodes[4];
  static uint32_t built = 0;
  if (built == 1) return;
  const uint64_t acpi = pcf_get_num_or_zero("acpi_boot_flag");
  for (uint32_t i = 0; i < 4; ++i) {
    if (acpi == 1 && str_cmp(kTypes[i], "dtb") == 0) continue;
    char key[64];
    if (sprintf_s(key, sizeof(key), "%sloadaddr", kTypes[i]) < 0) return;
    nodes[i].base = pcf_get_num_or_zero(key);
    if (sprintf_s(key, sizeof(key), "%ssize", kTypes[i]) < 0) return;
    nodes[i].size = pcf_get_num_or_zero(key);
    nodes[i].next = &g_os_range_list;
    nodes[i].prev = g_os_range_list.prev;
    g_os_range_list.prev->next = &nodes[i];
    g_os_range_list.prev = &nodes[i];
  }
  built = 1;
}
