// Stand-in until the diagnostics run: no core failed, isolation is off.
#include "loader/startup/dfx.h"

CpuIsolateInfo g_cpu_isol_info = {};

uint32_t cpu_isolate_enabled(void) { return 0; }
uint32_t ddr_isolate_enabled(void) { return 0; }
