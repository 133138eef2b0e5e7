// Stand-in until the diagnostics run: the isolation switches read as
// configured, and no core or DDR window has failed.
#include "loader/platform/platform.h"
#include "loader/startup/dfx.h"

CpuIsolateInfo g_cpu_isol_info = {};

namespace {

uint32_t switch_on(const char *key) {
  uint64_t value = 0;
  return (pcf_get_num(key, &value) == 0 && value == 1) ? 1u : 0u;
}

}  // namespace

uint32_t cpu_isolate_enabled(void) { return switch_on("cpu_isolate_enable"); }
uint32_t ddr_isolate_enabled(void) { return switch_on("ddr_isolate_enable"); }
