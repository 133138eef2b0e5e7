// The device-tree memory step: the memory node's "reg" seeds the OS memory
// map, and the map, cut down, goes back into it.
#include "loader/boot/prepare/memory/os_mem.h"
#include "loader/startup/dfx.h"
#include "platform/board_services.h"
#include "platform/byte_order.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t kCpuBitmapCores = 256;
const char kMemoryType[] = "memory";
const char kOsMem[] = "os_mem";

int find_memory_node(void *fdt) {
  BsFdtFdtNodeOffsetByPropValueFn find =
      bs_op<BsFdtFdtNodeOffsetByPropValueFn>(BS_GROUP_FDT, BS_FDT_FDT_NODE_OFFSET_BY_PROP_VALUE);
  int node = find == nullptr ? -1 : find(fdt, 0, "device_type", kMemoryType, (int)sizeof(kMemoryType));
  if (node < 0) {
    log_print(LOG_ERROR, "[ERROR] Find node by prop(%s=%s) failed: %s,%d\r\n", "device_type", kMemoryType,
              fdt_error_string(node), node);
  }
  return node;
}

// Adds every (address, size) of the node's "reg" to the map; false after
// the line when there is none.
bool add_reg_ranges(void *fdt, int node) {
  BsFdtFdtGetpropFn getprop = bs_op<BsFdtFdtGetpropFn>(BS_GROUP_FDT, BS_FDT_FDT_GETPROP);
  int len = 0;
  const uint8_t *reg = nullptr;
  if (getprop == nullptr) {
    log_print(LOG_ERROR, "[ERROR] Fdt_getprop failed.\n\r");
  } else {
    reg = static_cast<const uint8_t *>(getprop(fdt, node, "reg", &len));
  }
  if (reg == nullptr || len <= 0) {
    log_print(LOG_ERROR, "[ERROR] fdt_getprop memory reg failed\r\n");
    return false;
  }
  const bool one_cell = memtype_get() == 1;
  const uint32_t entry = one_cell ? 8 : 16;
  for (uint32_t i = 0; i < (uint32_t)len / entry; ++i) {
    const uint8_t *e = reg + (uint64_t)i * entry;
    uint64_t base = 0;
    uint64_t size = 0;
    if (one_cell) {
      base = be32_at(e);
      size = be32_at(e + 4);
    } else {
      base = ((uint64_t)be32_at(e) << 32) | be32_at(e + 4);
      size = ((uint64_t)be32_at(e + 8) << 32) | be32_at(e + 12);
    }
    mem_node_add_phys(base, size);
  }
  return true;
}

void build_map_fail(void *fdt, int code) {
  if (fdt != nullptr) fdt_close(fdt);
  log_print(LOG_ERROR, "[ERROR] Generate memory isolate info failed, ret %d\r\n", code);
  log_print(LOG_ERROR, "[ERROR] Prepare fdt failed\r\n");
}

// The map from the tree's memory node, less the reserved memory and the DDR
// error windows. false after the step's lines.
bool build_map(void) {
  void *t = fdt_open();
  if (t == nullptr) {
    build_map_fail(nullptr, -1);
    return false;
  }
  const int node = find_memory_node(t);
  if (node < 0 || !add_reg_ranges(t, node)) {
    build_map_fail(t, -1);
    return false;
  }
  const int r = do_resv_mem();
  if (r != 0) {
    log_print(LOG_ERROR, "[ERROR] do resv mem failed.\r\n");
    build_map_fail(t, r);
    return false;
  }
  log_print(LOG_PROGRESS, "Begin ddr isolate\r\n");
  if (ddr_isolate_enabled() == 1) ddr_isol_save();
  fdt_close(t);
  return true;
}

void write_map_fail(void *fdt, uint32_t code) {
  log_print(LOG_ERROR, "[ERROR] Save memory info to fdt failed, ret %d.\r\n", (int)code);
  fdt_close(fdt);
  log_print(LOG_ERROR, "[ERROR] Failed to change fdt memory node, ret %d\r\n", (int)code);
  log_print(LOG_ERROR, "[ERROR] Prepare fdt failed\r\n");
}

bool write_map(void) {
  void *t = fdt_open();
  if (t == nullptr) {
    log_print(LOG_ERROR, "[ERROR] Failed to change fdt memory node, ret %d\r\n", -1);
    log_print(LOG_ERROR, "[ERROR] Prepare fdt failed\r\n");
    return false;
  }
  const int node = find_memory_node(t);
  if (node < 0) {
    write_map_fail(t, FDT_ERR_SAVE_MEM);
    return false;
  }
  const int e = fdt_set_property(t, node, "compatible", kOsMem, (int)sizeof(kOsMem));
  if (e != 0) {
    log_print(LOG_ERROR, "[ERROR] fdt_setprop(compatible=<%s>) fail: %s,%d\r\n", kOsMem, fdt_error_string(e), e);
    write_map_fail(t, FDT_ERR_SET_PROP);
    return false;
  }
  const uint32_t r = fdt_mem_reg_set(t, node);
  if (r != 0) {
    write_map_fail(t, r);
    return false;
  }
  fdt_close(t);
  return true;
}

void report_isolated_cores(void) {
  log_print(LOG_PROGRESS, "Prepare cpu info for dtb boot\r\n");
  if (cpu_isolate_enabled() != 1 || g_cpu_isol_info.fail_num == 0) return;
  void *t = fdt_open();
  if (t == nullptr) {
    log_print(LOG_ERROR, "[ERROR] Failed to change fdt core node, ret %d\r\n", -1);
    log_print(LOG_ERROR, "[ERROR] Prepare fdt failed\r\n");
    return;
  }
  for (uint32_t c = 1; c < g_cpu_isol_info.core_num; ++c) {
    if (c >= kCpuBitmapCores) {
      log_print(LOG_ERROR, "[ERROR] Failed to set core%u to isolation state, core%u does not exist\r\n", c, c);
    } else if ((g_cpu_isol_info.core_map[c / 64] >> (c % 64)) & 1u) {
      log_print(LOG_NOTABLE, "isolate cpu@%u\r\n", c);
    }
  }
  fdt_close(t);
}

}  // namespace

uint32_t fdt_mem_reg_set(void *fdt, int node) {
  uint64_t starts[MEM_PHYS_RANGE_MAX] = {};
  uint64_t lengths[MEM_PHYS_RANGE_MAX] = {};
  const uint32_t count = mem_node_to_phys(starts, lengths);
  // No range (logged): the node keeps its "reg" rather than giving the
  // kernel no memory at all.
  if (count == 0) return FDT_ERR_SET_PROP;
  uint8_t cells[MEM_PHYS_RANGE_MAX * 16];
  const bool one_cell = memtype_get() == 1;
  const uint32_t entry = one_cell ? 8 : 16;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t *e = cells + i * entry;
    if (one_cell) {
      put_be32(e, (uint32_t)(starts[i] & 0xFFFFFFFFu));
      put_be32(e + 4, (uint32_t)(lengths[i] & 0xFFFFFFFFu));
    } else {
      put_be32(e, (uint32_t)(starts[i] >> 32));
      put_be32(e + 4, (uint32_t)(starts[i] & 0xFFFFFFFFu));
      put_be32(e + 8, (uint32_t)(lengths[i] >> 32));
      put_be32(e + 12, (uint32_t)(lengths[i] & 0xFFFFFFFFu));
    }
  }
  const int e = fdt_set_property(fdt, node, "reg", cells, (int)(count * entry));
  if (e != 0) {
    log_print(LOG_ERROR, "[ERROR] fdt_setprop(%s) fail: %s,%d\r\n", "reg", fdt_error_string(e), e);
    return FDT_ERR_SET_PROP;
  }
  return 0;
}

void fdt_mem_prepare(void) {
  log_print(LOG_PROGRESS, "Prepare memory for dtb boot\r\n");
  if (!build_map() || !write_map()) return;
  report_isolated_cores();
}
