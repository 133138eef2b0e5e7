// The order of the start-up steps.
#include "loader/startup/startup_steps.h"

namespace {

// Order matters: step_pcf_init precedes the configuration readers, and step_phy fills the result
// that step_tpm reports.
const StartupStepFn kStartupSteps[] = {
    step_pcf_init,  step_run_led, step_watchdog, step_sec_timer, step_board_entry, step_banner,   step_sec_log,
    step_flash_env, step_phy,     step_tpm,      step_gpio,      step_dfx,         step_tpm_plat,
};

}  // namespace

void startup_steps_run(void) {
  // One zeroed state is shared by the whole run.
  StartupState state = {};
  for (StartupStepFn step : kStartupSteps) {
    step(&state);
  }
}
