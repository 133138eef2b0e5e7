// Inner routines of start-up steps that live in other modules. The sequence
// writes its own lines and tests its own conditions; it calls a step's inner
// routine only through this table, and a null entry means that module is not
// part of this build (the null behaviour of each entry is said below).
#ifndef TESSARIN_LOADER_STARTUP_STARTUP_HOOKS_H
#define TESSARIN_LOADER_STARTUP_STARTUP_HOOKS_H

#include <stdint.h>

// What the TPM step hands the TPM bring-up, in this order.
struct StartupTpmParams {
    uint32_t is_tpm_extend_en;
    uint32_t present;
    uint32_t interface_type;
    uint32_t spi_bus;
    uint32_t spi_cs;
};

struct StartupHooks {
    int (*tpm_init)(const StartupTpmParams *params);       // null: not called, as 0
    uint32_t (*tpm_measure_flag)(void);                    // null: measurement off (0)
    int (*tpm_plat_auth_init)(void);                       // null: not called, as 0
};

// Not const so that a test can put its own routines in before a boot.
extern StartupHooks g_startup_hooks;

#endif
