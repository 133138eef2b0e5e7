// The TPM configuration of this boot.
#include "loader/devices/tpm.h"

TpmConfig g_tpm_config;
