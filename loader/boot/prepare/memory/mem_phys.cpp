// Turning logical map ranges back into physical ranges, split where a DDR
// range ends.
#include "loader/boot/prepare/memory/mem_map.h"
#include "platform/platform.h"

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
    if (!ddr_logic_piece(logical, &found, &avail)) {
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
