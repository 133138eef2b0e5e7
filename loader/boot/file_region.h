// The memory an OS file may occupy: [load_addr, load_addr + max_size).
#ifndef TESSARIN_LOADER_BOOT_FILE_REGION_H
#define TESSARIN_LOADER_BOOT_FILE_REGION_H

#include <stdint.h>

#include "loader/boot/boot_context.h"

// The file's region, or null when it cannot hold a head (every file and
// sub-file starts with one, and a head read would reach past the region) or
// does not lie wholly in memory.
uint8_t *boot_file_region(const BootFile &file);

#endif
