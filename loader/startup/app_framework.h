// The application framework under the entry point: keeps the image handle
// and the UEFI tables for the run, and holds an exit-boot-services
// notification while the application runs.
#ifndef TESSARIN_LOADER_STARTUP_APP_FRAMEWORK_H
#define TESSARIN_LOADER_STARTUP_APP_FRAMEWORK_H

#include "uefi/uefi.h"

// Keep the handle and tables (any may be null) and register the
// notification when boot services can create events.
void app_framework_enter(EfiHandle image, EfiSystemTable *system_table);

// Release the notification; called on every return to the firmware.
void app_framework_leave(void);

#endif
