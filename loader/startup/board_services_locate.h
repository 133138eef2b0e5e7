// Finding BoardServices in the UEFI configuration table.
#ifndef TESSARIN_LOADER_STARTUP_BOARD_SERVICES_LOCATE_H
#define TESSARIN_LOADER_STARTUP_BOARD_SERVICES_LOCATE_H

#include "uefi/uefi.h"

// The table that begins 264 bytes into the vendor table of the first
// configuration-table entry carrying the BoardServices GUID; null when no
// entry carries it or that first entry's vendor table is null (a later entry
// with the same GUID is not looked at).
void *const *board_services_locate(const EfiSystemTable *system_table);

#endif
