// The diagnostics table and its walker.
#include "loader/startup/dfx.h"

#include "platform/platform.h"

namespace {

// Rows run from top to bottom. Where on_fail is null, a nonzero result is dropped without a line
// from dfx_run, so such a handler has to log its own trouble.
const DfxEntry g_dfx_table[] = {
    {"rst_cause", dfx_rst_cause, nullptr},
    {"fullin", dfx_fullin, nullptr},
    {"board_info", dfx_board_info, dfx_fail_print},
    {"cputest", dfx_cputest, nullptr},
    {"ddrtest", dfx_ddrtest, nullptr},
};

// Only exactly 1 switches a feature on; a missing key, 0 or 2 all leave it off.
uint32_t switch_on(const char *key) {
  uint64_t value = 0;
  return (pcf_get_num(key, &value) == 0 && value == 1) ? 1u : 0u;
}

}  // namespace

uint32_t cpu_isolate_enabled(void) {
  return switch_on("cpu_isolate_enable");
}

uint32_t ddr_isolate_enabled(void) {
  return switch_on("ddr_isolate_enable");
}

void dfx_fail_print(const char *name, uint32_t ret) {
  log_print(LOG_ERROR, "[ERROR] DFX: %s failed [%x]\n\r", name, ret);
}

void dfx_run(void) {
  // A failing diagnostic never stops start-up.
  for (const DfxEntry &row : g_dfx_table) {
    if (row.handler == nullptr) {
      log_print(LOG_ERROR, "[ERROR] Dfx for %s is null\n\r", row.name);
      continue;
    }
    log_print(LOG_PROGRESS, "Dfx for %s\r\n", row.name);
    // The result goes to on_fail and nowhere else; dfx_run reports nothing to its caller.
    uint32_t r = row.handler();
    if (r != 0 && row.on_fail != nullptr) {
      row.on_fail(row.name, r);
    }
  }
}
