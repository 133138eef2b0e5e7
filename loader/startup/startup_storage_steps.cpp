// Start-up steps over flash storage: the secure log, then the environment.
#include "loader/startup/startup_steps.h"
#include "loader/storage/env.h"
#include "loader/storage/sec_log.h"
#include "platform/platform.h"

void step_sec_log(StartupState *state) {
  (void)state;
  log_print(LOG_PROGRESS, "Begin init env\r\n");
  int ret = sec_log_init();
  if (ret != 0) {
    // A failed secure log does not hold up the boot; the environment step still follows.
    log_print(LOG_ERROR, "[ERROR] Sec log initialize failed(%d), continue\r\n", ret);
  }
  log_print(LOG_PROGRESS, "Init sec log end\r\n");
}

void step_flash_env(StartupState *state) {
  (void)state;
  log_print(LOG_PROGRESS, "Begin init env\r\n");
  // saveenv is tried only after a successful init, because there is no working copy to write
  // otherwise. Saving straight away rewrites a flash copy that init found bad, instead of leaving
  // it until the next change.
  if (Env_init() != 0) {
    log_print(LOG_ERROR, "[ERROR] Flash env initialize failed(0x%x), continue\r\n", -1);
  } else {
    int ret = saveenv();
    if (ret != 0) {
      log_print(LOG_ERROR, "[ERROR] Flash env initialize failed(0x%x), continue\r\n", ret);
    }
  }
  log_print(LOG_PROGRESS, "Init env end\r\n");
}
