// The start-up step hooks of this build. A module that brings its step in
// puts its routine here; the sequence itself stays as it is.
#include "loader/startup/startup_hooks.h"

StartupHooks g_startup_hooks = {
    .runled_init = nullptr,
    .time_stats_init = nullptr,
    .phy_init = nullptr,
    .unused_gpio_init = nullptr,
    .iomux_gpio_init = nullptr,
    .dfx_run = nullptr,
};
