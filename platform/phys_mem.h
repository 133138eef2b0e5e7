// Physical memory seam: load addresses, the device tree and the kernel CRL
// area are physical addresses; this is the one place that turns them into
// pointers. On the board it is the identity over the DDR ranges the firmware
// reports (null outside them); the host simulator maps its simulated DDR
// ranges. Callers rely on the null to refuse addresses outside memory.
#ifndef TESSARIN_LOADER_PLATFORM_PHYS_MEM_H
#define TESSARIN_LOADER_PLATFORM_PHYS_MEM_H

#include <stdint.h>

// The pointer for [addr, addr + len), or null when that whole range is not
// backed by memory (also when addr + len wraps).
extern "C" void *phys_to_ptr(uint64_t addr, uint64_t len);

#endif
