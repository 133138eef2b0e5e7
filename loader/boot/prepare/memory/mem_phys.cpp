// Turning logical map ranges back into physical ranges, split where a DDR
// range ends.
#include "loader/boot/prepare/memory/mem_map.h"
#include "platform/platform.h"

DdrIsolList g_ddr_actual_isol_list = {};

namespace {

// The physical start of logical and the room left in its DDR range, or
// false when the address lies beyond the layout.
bool phys_piece(uint64_t logical, uint64_t *phys, uint64_t *room) {
  const uint64_t p = ddr_logic_to_phys(logical);
  if (p == DDR_ADDR_INVALID) return false;
  uint64_t base = 0;
  uint64_t size = 0;
  if (ddr_range_find(p, &base, &size) != 0) return false;
  *phys = p;
  *room = size - (p - base);
  return true;
}

}  // namespace

void ddr_actual_isol_add(uint64_t logical, uint64_t size, uint32_t ddr_isol) {
  if (ddr_isol == 0) return;
  // A piece that spans a DDR range end is recorded as one range per DDR range.
  while (size != 0) {
    DdrIsolList &list = g_ddr_actual_isol_list;
    if (list.count >= DDR_ISOL_MAX) {
      log_print(LOG_ERROR, "[ERROR] DDR actual isolate add failed, max number of actual isolate address is %u\r\n",
                DDR_ISOL_MAX);
      return;
    }
    uint64_t p = 0;
    uint64_t room = 0;
    if (!phys_piece(logical, &p, &room)) {
      log_print(LOG_ERROR, "[ERROR] DDR actual isolate logic address 0x%llx convert to phy address failed\r\n",
                (unsigned long long)logical);
      return;
    }
    const uint64_t piece = size < room ? size : room;
    list.ranges[list.count].base = p;
    list.ranges[list.count].size = piece;
    ++list.count;
    logical += piece;
    size -= piece;
  }
}

int mem_node_update_phys(uint64_t starts[], uint64_t lengths[], uint32_t *count, const MemNode *node) {
  uint64_t logical = node->base;
  uint64_t size = node->size;
  for (;;) {
    if (*count > MEM_PHYS_RANGE_MAX - 1) {
      log_print(LOG_ERROR, "[ERROR] memory buffer too small, can not update all mem node\r\n");
      mem_node_dump();
      return -1;
    }
    const uint64_t p = ddr_logic_to_phys(logical);
    if (p == DDR_ADDR_INVALID) {
      log_print(LOG_ERROR, "[ERROR] update mem node get logic phy failed, addr 0x%llx\r\n",
                (unsigned long long)logical);
      mem_node_dump();
      return -1;
    }
    uint64_t found = 0;
    uint64_t avail = 0;
    if (!phys_piece(logical, &found, &avail)) {
      log_print(LOG_ERROR, "[ERROR] update mem node get phy space failed, addr 0x%llx\r\n", (unsigned long long)p);
      mem_node_dump();
      return -1;
    }
    log_print(LOG_PROGRESS, "do add mem start: 0x%llx(0x%llx) length: 0x%llx(0x%llx)\r\n", (unsigned long long)logical,
              (unsigned long long)p, (unsigned long long)size, (unsigned long long)avail);
    starts[*count] = p;
    if (size <= avail) {
      lengths[*count] = size;
      log_print(LOG_PROGRESS, "mem node check, start: 0x%llx length: 0x%llx \r\n", (unsigned long long)p,
                (unsigned long long)size);
      ++*count;
      return 0;
    }
    lengths[*count] = avail;
    log_print(LOG_PROGRESS, "mem node check, start: 0x%llx length: 0x%llx, left: 0x%llx \r\n", (unsigned long long)p,
              (unsigned long long)avail, (unsigned long long)(size - avail));
    ++*count;
    logical += avail;
    size -= avail;
  }
}

uint32_t mem_node_to_phys(uint64_t starts[MEM_PHYS_RANGE_MAX], uint64_t lengths[MEM_PHYS_RANGE_MAX]) {
  uint32_t count = 0;
  for (const MemNode *n = g_mem_node_list; n != nullptr && count <= MEM_PHYS_RANGE_MAX - 1; n = n->next) {
    if (mem_node_update_phys(starts, lengths, &count, n) != 0) {
      log_print(LOG_ERROR, "[ERROR] add memory node failed, start: 0x%llx length: 0x%llx\r\n",
                (unsigned long long)n->base, (unsigned long long)n->size);
      return 0;
    }
  }
  if (count == 0) {
    log_print(LOG_ERROR, "[ERROR] OS memory map holds no memory\r\n");
  }
  if (count > MEM_SEGMENT_WARN) {
    log_print(LOG_NOTABLE, "WARNING: Too many OS memory segments(%u), max is %u\r\n", count, MEM_SEGMENT_WARN);
  }
  return count;
}
