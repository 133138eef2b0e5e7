/*
 * Compares the TPM configuration's flag with exactly 1, so another non-zero value leaves
 * measurement off.
 */
#include "loader/boot/measure_flag.h"

#include "loader/devices/tpm.h"

bool tpm_measure_enabled(void) {
  return g_tpm_config.is_tpm_extend_en == 1;
}
