// Inner routines of start-up steps that live in other modules. The sequence
// writes its own lines and tests its own conditions; it calls a step's inner
// routine only through this table, and a null entry means that module is not
// part of this build (the null behaviour of each entry is said below).
#ifndef TESSARIN_LOADER_STARTUP_STARTUP_HOOKS_H
#define TESSARIN_LOADER_STARTUP_STARTUP_HOOKS_H

#include <stdint.h>

struct StartupHooks {
    void (*runled_init)(void);                             // null: no run LED
    void (*time_stats_init)(void);                         // null: no time statistics
    int (*phy_init)(void);                                 // null: as 0 (no PHY configured)
    int (*unused_gpio_init)(void);                         // null: as 0
    int (*iomux_gpio_init)(void);                          // null: as 0
    void (*dfx_run)(void);                                 // null: no diagnostics
};

// Not const so that a test can put its own routines in before a boot.
extern StartupHooks g_startup_hooks;

#endif
