// Settable stand-ins for the DDR layout, the CPU test and the build inputs
// the command line reads, linked in place of the loader's own.
#include "cmdline_inputs_fake.h"

#include "loader/startup/build_info.h"

CmdlineInputs g_cmdline_inputs;
CpuIsolateInfo g_cpu_isol_info;

uint64_t get_ddr_top(void) {
  return g_cmdline_inputs.ddr_top;
}
uint64_t get_reserve_mem_size(void) {
  return g_cmdline_inputs.reserve_size;
}
int ddr_below_top(uint64_t below, uint64_t *start) {
  if (g_cmdline_inputs.ddr_top == 0 || below > g_cmdline_inputs.ddr_top) return -1;
  *start = g_cmdline_inputs.ddr_top - below;
  return 0;
}
int get_crl_to_kernel_addr(uint64_t *out) {
  if (!g_cmdline_inputs.crl_addr_ok) return -1;
  *out = g_cmdline_inputs.crl_addr;
  return 0;
}
uint32_t cpu_isolate_enabled(void) {
  return g_cmdline_inputs.cpu_isolate_enabled;
}

const char *build_version_text(void) {
  return "0621";
}
const char *build_date_text(void) {
  return g_cmdline_inputs.build_date;
}
const char *build_time_text(void) {
  return "22:01:25";
}
