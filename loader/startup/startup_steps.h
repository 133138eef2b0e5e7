// The start-up steps that run once BoardServices is known, in their order.
// Each logs its own lines; only the configuration database and the TPM
// bring-up reset the board on failure, and when that reset returns the step
// ends as usual. No step stops the sequence.
#ifndef TESSARIN_LOADER_STARTUP_STARTUP_STEPS_H
#define TESSARIN_LOADER_STARTUP_STARTUP_STEPS_H

#include <stdint.h>

struct StartupState {
  int phy_result;  // held for the TPM step's report
};

typedef void (*StartupStepFn)(StartupState *state);

void step_pcf_init(StartupState *state);
void step_run_led(StartupState *state);
void step_watchdog(StartupState *state);
void step_sec_timer(StartupState *state);
void step_board_entry(StartupState *state);
void step_banner(StartupState *state);
void step_sec_log(StartupState *state);
void step_flash_env(StartupState *state);
void step_phy(StartupState *state);
void step_tpm(StartupState *state);
void step_gpio(StartupState *state);
void step_dfx(StartupState *state);
void step_tpm_plat(StartupState *state);

// Run every step above in order on a fresh state.
void startup_steps_run(void);

#endif
