// The physical-memory seam on the board: the firmware runs the application
// with memory identity-mapped, so a physical address is its own pointer. Only
// ranges inside one DDR range the firmware reports are handed out, so that an
// address outside memory is refused (null) instead of touched.
#include <stdint.h>

#include "bounded/bounded.h"
#include "platform/board_services.h"
#include "platform/ddr_range.h"
#include "platform/phys_mem.h"

namespace {

// The layout does not change while the application runs: asked once; a
// failed query is asked again at the next call.
DdrRangeInfo g_layout;
bool g_layout_valid = false;

bool layout_known() {
  if (g_layout_valid) return true;
  BsDdrGetDdrRangeFn get = bs_op<BsDdrGetDdrRangeFn>(BS_GROUP_DDR, BS_DDR_GET_DDR_RANGE);
  if (get == nullptr) return false;
  DdrRangeInfo record;
  if (memset_s(&record, sizeof(record), sizeof(record)) != EOK) return false;
  if (get(&record) != 0) return false;
  if (record.count > DDR_RANGE_MAX) record.count = DDR_RANGE_MAX;
  if (memcpy_s(&g_layout, sizeof(g_layout), &record, sizeof(record)) != EOK) return false;
  g_layout_valid = true;
  return true;
}

}  // namespace

extern "C" void *phys_to_ptr(uint64_t addr, uint64_t len) {
  if (!layout_known()) return nullptr;
  for (uint64_t i = 0; i < g_layout.count; ++i) {
    const uint64_t base = g_layout.ranges[i].base;
    const uint64_t size = g_layout.ranges[i].size;
    if (addr < base) continue;
    const uint64_t off = addr - base;
    if (off > size || len > size - off) continue;
    return reinterpret_cast<void *>(static_cast<uintptr_t>(addr));
  }
  return nullptr;
}
