// CPLD register access: 16-bit registers at "cpldbase" + register x
// "cpld_align", reached by 16- or 32-bit bus accesses ("lbc_align").
#ifndef TESSARIN_LOADER_PLATFORM_CPLD_H
#define TESSARIN_LOADER_PLATFORM_CPLD_H

#include <stdint.h>

// 0, or -1 when the base is not configured, the bus width is neither 2 nor 4
// (nothing is accessed then) or no device answers at the register.
[[nodiscard]] int cpld_reg_write(uint32_t reg, uint16_t value);
[[nodiscard]] int cpld_reg_read(uint32_t reg, uint16_t *out);

// The base, kept once read; 0 or -1 (asked again at the next access).
[[nodiscard]] int cpld_base_get(uint64_t *out);
// Register stride ("cpld_align", default 2) and bus width ("lbc_align",
// default 4), each read once and kept.
uint64_t cpld_align_get(void);
uint64_t lbc_align_get(void);

#endif
