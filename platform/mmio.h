// Device-register seam: the CPLD on the local bus is reached by single
// accesses at physical addresses. On the board each call is one volatile
// load or store of the given width; the host simulator routes it to its
// device models.
#ifndef TESSARIN_LOADER_PLATFORM_MMIO_H
#define TESSARIN_LOADER_PLATFORM_MMIO_H

#include <stdint.h>

// width is 2 or 4 bytes. 0, or -1 when no device answers at addr (then
// *value is untouched, nothing is written).
extern "C" [[nodiscard]] int mmio_read(uint64_t addr, uint32_t width, uint32_t *value);
extern "C" [[nodiscard]] int mmio_write(uint64_t addr, uint32_t width, uint32_t value);

#endif
