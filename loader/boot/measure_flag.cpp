#include "loader/boot/measure_flag.h"

#include "loader/startup/startup_hooks.h"

bool tpm_measure_enabled(void) {
  return g_startup_hooks.tpm_measure_flag != nullptr && g_startup_hooks.tpm_measure_flag() == 1;
}
