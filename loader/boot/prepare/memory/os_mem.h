// Handing the kernel its memory: the device tree's memory node (edited
// through the firmware's device-tree operations on a heap copy) or the ACPI
// hand-off's list of ranges.
#ifndef TESSARIN_LOADER_BOOT_OS_MEM_H
#define TESSARIN_LOADER_BOOT_OS_MEM_H

#include <stdint.h>

#include "loader/boot/prepare/memory/mem_map.h"

#define FDT_ERR_SET_PROP 0x81D00013u
#define FDT_ERR_SAVE_MEM 0x81D0000Au
#define FDT_MAX_TOTAL_SIZE 0xA00000u
// Room the edits may add to the tree: a full "reg" and "compatible".
#define FDT_EDIT_MARGIN 0x1000u

// Working copy of the tree at "dtbloadaddr": its size plus the edit margin,
// or null (logged). Owned by the caller until fdt_close.
void *fdt_open(void);
// Frees the copy; when a property was set since fdt_open, first writes the
// tree back packed to its used size, provided that fits the dtb's maximum
// size and 0xA00000, and records that size as the dtb's length. The tree at
// the load address changes only on a complete copy.
void fdt_close(void *copy);
// 0 or the operation's code (-1 when it is missing).
[[nodiscard]] int fdt_set_property(void *fdt, int node, const char *name, const void *value, int len);
const char *fdt_error_string(int err);
// "memtype", 0 when absent: 1 selects one-cell addresses and sizes.
uint32_t memtype_get(void);
// 0, or FDT_ERR_SET_PROP when the map gives no range or "reg" cannot be set
// (the node keeps its old "reg").
[[nodiscard]] uint32_t fdt_mem_reg_set(void *fdt, int node);
// The memory steps of the two boot kinds; failures are logged, never returned.
void fdt_mem_prepare(void);
void acpi_mem_prepare(void);
// The map as at most 30 physical ranges (the array is zeroed first).
uint32_t acpi_mem_ranges_fill(DdrRange ranges[MEM_PHYS_RANGE_MAX]);

#endif
