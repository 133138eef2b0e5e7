// The DDR layout the firmware reports, and the conversions between physical
// and logical DDR addresses over it.
#include "bounded/bounded.h"
#include "loader/boot/prepare/memory/mem_map.h"
#include "platform/board_services.h"
#include "platform/platform.h"

DdrLayout g_ddr_info = {};

namespace {

// Applies "ddrsize_force": the layout ends where the running sum reaches it.
void apply_ddr_size_force(DdrRangeInfo *info) {
  uint64_t force = 0;
  if (pcf_get_num("ddrsize_force", &force) != 0) {
    log_print(LOG_PROGRESS, "can not find ddr size force config.\r\n");
    return;
  }
  uint64_t sum = 0;
  for (uint64_t i = 0; i < info->count; ++i) {
    uint64_t size = info->ranges[i].size;
    if (size >= force - sum) {
      info->ranges[i].size = force - sum;
      info->count = i + 1;
      return;
    }
    sum += size;
  }
}

bool layout_ready(void) {
  return g_ddr_info.initialised == 1 || ddr_range_init() == 1;
}

}  // namespace

int ddr_range_init(void) {
  BsDdrGetDdrRangeFn get = bs_op<BsDdrGetDdrRangeFn>(BS_GROUP_DDR, BS_DDR_GET_DDR_RANGE);
  if (get == nullptr) {
    log_print(LOG_ERROR, "[ERROR] get_ddr_range is null\r\n");
    return 0;
  }
  DdrRangeInfo info;
  if (memset_s(&info, sizeof(info), sizeof(info)) != EOK) return 0;
  int r = get(&info);
  if (r != 0) {
    log_print(LOG_ERROR, "[ERROR] Ddr info get fail.[%x]\r\n", (unsigned)r);
    return 0;
  }
  // The record holds 8 ranges; a larger count would read past it.
  if (info.count > DDR_RANGE_MAX) {
    log_print(LOG_ERROR, "[ERROR] DDR range count %llu exceeds %u, using the first %u\r\n",
              (unsigned long long)info.count, DDR_RANGE_MAX, DDR_RANGE_MAX);
    info.count = DDR_RANGE_MAX;
  }
  for (uint64_t i = 0; i < info.count; ++i) {
    log_print(LOG_PROGRESS, "ddr[0x%llx], base = 0x%llx, size = 0x%llx.\r\n", (unsigned long long)i,
              (unsigned long long)info.ranges[i].base, (unsigned long long)info.ranges[i].size);
  }
  apply_ddr_size_force(&info);
  g_ddr_info.info = info;
  g_ddr_info.initialised = 1;
  return 1;
}

DdrRangeInfo *get_ddr_range_info(void) {
  if (!layout_ready()) {
    log_print(LOG_ERROR, "[ERROR] Failed to get ddr size info\r\n");
    return nullptr;
  }
  return &g_ddr_info.info;
}

uint64_t get_ddr_top(void) {
  if (!layout_ready() || g_ddr_info.info.count == 0) return 0;
  const DdrRange &last = g_ddr_info.info.ranges[g_ddr_info.info.count - 1];
  return last.base + last.size;
}

int ddr_range_find(uint64_t phys, uint64_t *base, uint64_t *size) {
  if (!layout_ready()) return -1;
  for (uint64_t i = 0; i < g_ddr_info.info.count; ++i) {
    const DdrRange &r = g_ddr_info.info.ranges[i];
    if (phys >= r.base && phys - r.base < r.size) {
      *base = r.base;
      *size = r.size;
      return 0;
    }
  }
  return -1;
}

uint64_t ddr_logic_to_phys(uint64_t logical) {
  if (!layout_ready()) return DDR_ADDR_INVALID;
  uint64_t rest = logical;
  for (uint64_t i = 0; i < g_ddr_info.info.count; ++i) {
    const DdrRange &r = g_ddr_info.info.ranges[i];
    if (rest < r.size) return r.base + rest;
    rest -= r.size;
  }
  return DDR_ADDR_INVALID;
}

uint64_t ddr_phys_to_logic(uint64_t phys) {
  if (!layout_ready()) return DDR_ADDR_INVALID;
  uint64_t before = 0;
  for (uint64_t i = 0; i < g_ddr_info.info.count; ++i) {
    const DdrRange &r = g_ddr_info.info.ranges[i];
    if (phys >= r.base && phys - r.base < r.size) return before + (phys - r.base);
    before += r.size;
  }
  return DDR_ADDR_INVALID;
}

bool ddr_logic_piece(uint64_t logical, uint64_t *phys, uint64_t *room) {
  const uint64_t p = ddr_logic_to_phys(logical);
  if (p == DDR_ADDR_INVALID) return false;
  uint64_t base = 0;
  uint64_t size = 0;
  if (ddr_range_find(p, &base, &size) != 0) return false;
  *phys = p;
  *room = size - (p - base);
  return true;
}
