// Reserved memory at the top of DDR, the kernel's CRL copy address, the OS
// files' load ranges and the hand-over of the DDR error cuts.
#include "bounded/bounded.h"
#include "loader/boot/prepare/memory/mem_map.h"
#include "loader/storage/env.h"
#include "platform/platform.h"
#include "platform/system_table.h"

DdrIsolList g_ddr_err_list = {};
OsRangeNode g_os_range_list = {0, 0, &g_os_range_list, &g_os_range_list};

namespace {

uint32_t g_os_range_list_built = 0;

const EfiGuid kDdrIsolateInfoGuid = DDR_ISOLATE_INFO_PROTOCOL_GUID_INIT;

constexpr uint64_t kMiB = 1024ull * 1024ull;

// false after the line when the key cannot be formatted.
bool os_range_key(char *key, const char *fmt, const char *type, const char *what) {
  int r = sprintf_s(key, 64, fmt, type);
  if (r < 0) {
    log_print(LOG_ERROR, "[ERROR] OS range addr format %s failed [%x]\r\n", what, (unsigned)r);
    return false;
  }
  return true;
}

}  // namespace

uint64_t get_rsvmem_size_high(void) {
  uint64_t size = 0;
  if (pcf_get_num("rsvmem_size_high", &size) != 0) {
    log_print(LOG_ERROR, "[ERROR] get config env rsvmem size failed.\r\n");
    return 0;
  }
  return size;
}

uint64_t get_reserve_mem_size(void) {
  const uint32_t mib = (uint32_t)env_get_num("reserve_mem_size");
  if (mib == 0) {
    const uint64_t size = get_rsvmem_size_high();
    log_print(LOG_PROGRESS, "Fixed reserved memory size(0x%llx)\r\n", (unsigned long long)size);
    return size;
  }
  const uint64_t size = (uint64_t)mib * kMiB;
  if (size < RESV_MEM_MIN_SIZE) {
    log_print(LOG_NOTABLE,
              "Warning: Dynamic reserved memory size(0x%llx) less than min size(0x%llx), use the min size instead\r\n",
              (unsigned long long)size, (unsigned long long)RESV_MEM_MIN_SIZE);
    return RESV_MEM_MIN_SIZE;
  }
  uint64_t base = 0;
  uint64_t max = 0;
  const uint64_t top = get_ddr_top();
  if (top == 0 || ddr_range_find(top - 1, &base, &max) != 0) {
    const uint64_t n = get_rsvmem_size_high();
    log_print(LOG_ERROR, "[ERROR] Get reserved memory size failed, use default size(0x%llx) instead\r\n",
              (unsigned long long)n);
    return n;
  }
  if (size < max) {
    log_print(LOG_PROGRESS, "Dynamically resize the reserved memory(0x%llx)\r\n", (unsigned long long)size);
    return size;
  }
  log_print(LOG_NOTABLE,
            "Warning: Dynamic reserved memory size(0x%llx) large than max size(0x%llx), use the max size instead\r\n",
            (unsigned long long)size, (unsigned long long)max);
  return max;
}

int ddr_below_top(uint64_t below, uint64_t *start) {
  const uint64_t top = get_ddr_top();
  if (top == 0 || below > top) return -1;
  uint64_t base = 0;
  uint64_t size = 0;
  if (below != 0 && ddr_range_find(top - below, &base, &size) != 0) return -1;
  *start = top - below;
  return 0;
}

int do_resv_mem(void) {
  const uint64_t top = get_ddr_top();
  const uint64_t r = get_reserve_mem_size();
  uint64_t start = 0;
  if (top <= r || ddr_below_top(r, &start) != 0) {
    log_print(LOG_ERROR, "[ERROR] resv mem size too large\r\n");
    return -1;
  }
  return mem_node_remove(start, r, 0);
}

int get_crl_to_kernel_addr(uint64_t *out) {
  uint64_t offset = 0;
  if (pcf_get_num("crl_to_kernel_addr", &offset) != 0) {
    log_print(LOG_ERROR, "[ERROR] failed to find crl to kernel addr\r\n");
    return -1;
  }
  // Offset 0 leaves no room for the copy; a start outside DDR (address 0 on
  // a board whose memory starts higher) is no place for it.
  uint64_t start = 0;
  if (offset == 0 || ddr_below_top(offset, &start) != 0) {
    log_print(LOG_ERROR, "[ERROR] crl to kernel addr 0x%llx leaves no room below the ddr top 0x%llx\r\n",
              (unsigned long long)offset, (unsigned long long)get_ddr_top());
    return -1;
  }
  *out = start;
  return 0;
}

void os_range_list_init(void) {
  static const char *const kTypes[] = {"kernel", "initrd", "dtb", "ospkg"};
  if (g_os_range_list_built == 1) return;
  const uint64_t acpi = pcf_get_num_or_zero("acpi_boot_flag");
  for (const char *type : kTypes) {
    if (acpi == 1 && str_cmp(type, "dtb") == 0) continue;
    OsRangeNode *node = static_cast<OsRangeNode *>(mem_malloc(sizeof(OsRangeNode)));
    if (node == nullptr) {
      log_print(LOG_ERROR, "[ERROR] Get os range addr failed, alloc error\r\n");
      return;
    }
    char key[64];
    if (!os_range_key(key, "%sloadaddr", type, "loadaddr")) {
      mem_free(node);
      return;
    }
    node->base = pcf_get_num_or_zero(key);
    if (!os_range_key(key, "%ssize", type, "size")) {
      mem_free(node);
      return;
    }
    node->size = pcf_get_num_or_zero(key);
    log_print(LOG_PROGRESS, "OS range list add base: 0x%llx size: 0x%llx\r\n", (unsigned long long)node->base,
              (unsigned long long)node->size);
    node->next = &g_os_range_list;
    node->prev = g_os_range_list.prev;
    g_os_range_list.prev->next = node;
    g_os_range_list.prev = node;
  }
  g_os_range_list_built = 1;
}

void ddr_isol_save(void) {
  g_ddr_actual_isol_list.count = 0;
  const uint32_t errors = g_ddr_err_list.count < DDR_ISOL_MAX ? g_ddr_err_list.count : DDR_ISOL_MAX;
  for (uint32_t i = 0; i < errors; ++i) {
    const DdrRange &r = g_ddr_err_list.ranges[i];
    (void)mem_node_remove(r.base, r.size, 1);  // a window outside DDR is logged and skipped
    log_print(LOG_PROGRESS, "DDR error %u, base: 0x%llx, size: 0x%llx\r\n", i, (unsigned long long)r.base,
              (unsigned long long)r.size);
  }
  log_print(LOG_PROGRESS, "Total actual ddr isolate info num: %u\r\n", g_ddr_actual_isol_list.count);
  for (uint32_t i = 0; i < g_ddr_actual_isol_list.count; ++i) {
    log_print(LOG_PROGRESS, "Actual ddr isolate base: 0x%llx size: 0x%llx\r\n",
              (unsigned long long)g_ddr_actual_isol_list.ranges[i].base,
              (unsigned long long)g_ddr_actual_isol_list.ranges[i].size);
  }
  const DdrIsolateInfoProtocol *proto =
      static_cast<const DdrIsolateInfoProtocol *>(platform_locate_protocol(&kDdrIsolateInfoGuid));
  if (proto == nullptr || proto->save_isolate_info == nullptr) {
    log_print(LOG_PROGRESS, "Not locate protocol before save isolate info\r\n");
    return;
  }
  (void)proto->save_isolate_info(g_ddr_actual_isol_list.count, g_ddr_actual_isol_list.ranges);
}
