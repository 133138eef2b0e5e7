// The OS memory map: a sorted list of logical DDR ranges that ranges are
// added to and cut out of, and the record of what DDR errors cut from it.
#include "loader/boot/prepare/memory/mem_map.h"
#include "platform/platform.h"

MemNode *g_mem_node_list = nullptr;
DdrIsolList g_ddr_actual_isol_list = {};

namespace {

// a + s, saturated: a range reaching past the address space ends there.
uint64_t range_end(uint64_t a, uint64_t s) {
  return s > UINT64_MAX - a ? UINT64_MAX : a + s;
}

MemNode *new_node(uint64_t base, uint64_t size) {
  MemNode *node = static_cast<MemNode *>(mem_malloc(sizeof(MemNode)));
  if (node == nullptr) {
    log_print(LOG_ERROR, "[ERROR] create memory node failed\r\n");
    return nullptr;
  }
  node->base = base;
  node->size = size;
  node->prev = nullptr;
  node->next = nullptr;
  return node;
}

void insert_before(MemNode *node, uint64_t base, uint64_t size) {
  MemNode *fresh = new_node(base, size);
  if (fresh == nullptr) return;
  fresh->next = node;
  fresh->prev = node->prev;
  if (node->prev != nullptr) {
    node->prev->next = fresh;
  } else {
    g_mem_node_list = fresh;
  }
  node->prev = fresh;
}

void log_cut(const char *which, uint64_t b, uint64_t end, uint64_t e) {
  log_print(LOG_PROGRESS, "Remove memory%s base: 0x%llx size: 0x%llx from 0x%llx - 0x%llx\r\n", which,
            (unsigned long long)b, (unsigned long long)(end - b), (unsigned long long)b, (unsigned long long)e);
}

}  // namespace

void mem_node_insert_after(MemNode *node, uint64_t base, uint64_t size) {
  MemNode *fresh = new_node(base, size);
  if (fresh == nullptr) return;
  if (node == nullptr) {
    g_mem_node_list = fresh;
    return;
  }
  fresh->prev = node;
  fresh->next = node->next;
  if (node->next != nullptr) node->next->prev = fresh;
  node->next = fresh;
}

void mem_node_unlink(MemNode *node) {
  if (node == nullptr || g_mem_node_list == nullptr) return;
  if (node->prev != nullptr) {
    node->prev->next = node->next;
  } else {
    g_mem_node_list = node->next;
  }
  if (node->next != nullptr) node->next->prev = node->prev;
  mem_free(node);
}

void mem_node_merge(void) {
  MemNode *prev = g_mem_node_list;
  MemNode *cur = prev == nullptr ? nullptr : prev->next;
  while (cur != nullptr) {
    MemNode *next = cur->next;
    if (prev->base + prev->size == cur->base) {
      prev->size += cur->size;
      mem_node_unlink(cur);
    } else {
      prev = cur;
    }
    cur = next;
  }
}

void mem_node_dump(void) {
  for (const MemNode *n = g_mem_node_list; n != nullptr; n = n->next) {
    log_print(LOG_NOTABLE, "[0x%llx, 0x%llx] -> ", (unsigned long long)n->base,
              (unsigned long long)(n->base + n->size - 1));
  }
  log_print(LOG_NOTABLE, "[]\r\n");
}

void mem_node_add(uint64_t a, uint64_t s) {
  // An empty range adds nothing (it would become a node of size 0).
  while (s != 0) {
    if (g_mem_node_list == nullptr) {
      mem_node_insert_after(nullptr, a, s);
      return;
    }
    log_print(LOG_PROGRESS, "Do add memory base: 0x%llx size:0x%llx\r\n", (unsigned long long)a, (unsigned long long)s);
    const uint64_t end = range_end(a, s);
    bool again = false;
    for (MemNode *n = g_mem_node_list; n != nullptr; n = n->next) {
      const uint64_t b = n->base;
      const uint64_t e = n->base + n->size;
      if (end < b) {
        insert_before(n, a, s);
        return;
      }
      if (end <= e) {
        if (a < b) {
          n->base = a;
          n->size = e - a;
        }
        return;
      }
      if (a < e) {
        if (a < b) {
          n->base = a;
          n->size = e - a;
        }
        a = e;
        s = end - e;
        again = true;
        break;
      }
      if (n->next == nullptr) {
        mem_node_insert_after(n, a, s);
        return;
      }
    }
    if (!again) return;
  }
}

void mem_node_add_phys(uint64_t phys, uint64_t size) {
  const uint64_t c = ddr_phys_to_logic(phys);
  const uint64_t top = get_ddr_top();
  const uint64_t e = top == 0 ? DDR_ADDR_INVALID : ddr_phys_to_logic(top - 1);
  uint64_t limit = DDR_ADDR_INVALID;
  if (e == DDR_ADDR_INVALID) {
    log_print(LOG_ERROR, "[ERROR] get ddr logic end failed, end addr 0x%llx\r\n", (unsigned long long)top);
  } else {
    limit = e + 1;
  }
  if (c < limit) mem_node_add(c, size < limit - c ? size : limit - c);
  mem_node_merge();
}

int mem_node_remove(uint64_t phys, uint64_t size, uint32_t ddr_isol) {
  uint64_t c = ddr_phys_to_logic(phys);
  if (size == 0) {
    mem_node_merge();
    return 0;
  }
  if (c == DDR_ADDR_INVALID) {
    log_print(LOG_ERROR, "[ERROR] Remove memory base 0x%llx is not in DDR\r\n", (unsigned long long)phys);
    return -1;
  }
  uint64_t s = size;
  bool again = g_mem_node_list != nullptr;
  while (again && g_mem_node_list != nullptr) {
    again = false;
    log_print(LOG_PROGRESS, "Do remove memory base: 0x%llx size: 0x%llx ddr_isol: %d\r\n", (unsigned long long)c,
              (unsigned long long)s, (int)ddr_isol);
    const uint64_t end = range_end(c, s);
    for (MemNode *n = g_mem_node_list; n != nullptr; n = n->next) {
      const uint64_t b = n->base;
      const uint64_t e = n->base + n->size;
      if (end < b) break;
      if (end < e) {
        if (c > b) {
          log_cut("2", b, end, e);
          ddr_actual_isol_add(c, end - c, ddr_isol);
          n->size = c - b;
          mem_node_insert_after(n, end, e - end);
        } else {
          log_cut("1", b, end, e);
          ddr_actual_isol_add(b, end - b, ddr_isol);
          n->base = end;
          n->size = e - end;
        }
        break;
      }
      if (c < e) {
        if (c <= b) {
          log_cut("3", b, end, e);
          ddr_actual_isol_add(b, e - b, ddr_isol);
          mem_node_unlink(n);
        } else {
          log_cut("4", b, end, e);
          ddr_actual_isol_add(c, e - c, ddr_isol);
          n->size = c - b;
        }
        c = e;
        s = end - e;
        again = true;
        break;
      }
    }
  }
  mem_node_merge();
  return 0;
}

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
    if (!ddr_logic_piece(logical, &p, &room)) {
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
