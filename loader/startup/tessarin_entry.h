// The application's UEFI image entry point.
#ifndef TESSARIN_LOADER_STARTUP_TESSARIN_ENTRY_H
#define TESSARIN_LOADER_STARTUP_TESSARIN_ENTRY_H

#include "uefi/uefi.h"

// Runs the start-up and the boot stages; on a board it does not return.
// Returns EFI_NOT_FOUND when BoardServices is missing (nothing else runs),
// EFI_UNSUPPORTED when boot services are missing and the reset returned,
// EFI_INVALID_PARAMETER without a system table, and EFI_SUCCESS when every
// reset at the end of the boot returned.
extern "C" EfiStatus tessarin_entry(EfiHandle image, EfiSystemTable *system_table);

#endif
