// Placeholders for the DDR layout and the CPU test until they are built:
// no layout, no CRL address, no isolation.
#include "loader/boot/mem_map.h"
#include "loader/startup/dfx.h"

CpuIsolateInfo g_cpu_isol_info;

uint64_t get_ddr_top(void) { return 0; }
uint64_t get_reserve_mem_size(void) { return 0; }
int get_crl_to_kernel_addr(uint64_t *out) {
  (void)out;
  return -1;
}
uint32_t cpu_isolate_enabled(void) { return 0; }
