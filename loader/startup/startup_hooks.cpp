// The start-up step hooks of this build. A module that brings its step in
// puts its routine here; the sequence itself stays as it is.
#include "loader/startup/startup_hooks.h"

StartupHooks g_startup_hooks = {
    .tpm_init = nullptr,
    .tpm_measure_flag = nullptr,
    .tpm_plat_auth_init = nullptr,
};
