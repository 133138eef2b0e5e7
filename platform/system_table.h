// The UEFI system table the firmware handed to the entry point. Start-up
// keeps it here once; the console and the protocol lookups read it.
#ifndef TESSARIN_LOADER_PLATFORM_SYSTEM_TABLE_H
#define TESSARIN_LOADER_PLATFORM_SYSTEM_TABLE_H

#include "uefi/uefi.h"

// Keep the system table (null forgets it).
void platform_set_system_table(EfiSystemTable *system_table);
// The kept system table, or null.
EfiSystemTable *platform_system_table(void);
// The kept system table's boot services, or null.
EfiBootServices *platform_boot_services(void);
// The interface installed for guid (LocateProtocol, no registration), or
// null when boot services are missing or the lookup fails.
void *platform_locate_protocol(const EfiGuid *guid);

#endif
