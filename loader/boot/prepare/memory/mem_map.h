// The board's DDR layout and the memory map handed to the kernel.
//
// Logical DDR addresses are offsets into the DDR ranges laid end to end in
// the firmware's order, so holes between ranges do not exist there. The map
// is a sorted list of logical ranges; add and remove take physical ranges,
// mem_node_to_phys turns the map back into physical ranges split at DDR
// range ends.
#ifndef TESSARIN_LOADER_BOOT_MEM_MAP_H
#define TESSARIN_LOADER_BOOT_MEM_MAP_H

#include <stdint.h>

#include "platform/ddr_range.h"

#define DDR_ISOL_MAX 100u
#define MEM_PHYS_RANGE_MAX 30u
#define MEM_SEGMENT_WARN 10u
#define RESV_MEM_MIN_SIZE 0x1800000ull
#define DDR_ADDR_INVALID UINT64_MAX

struct MemNode {
  uint64_t base;  // logical
  uint64_t size;
  MemNode *prev;
  MemNode *next;
};

struct OsRangeNode {
  uint64_t base;
  uint64_t size;
  OsRangeNode *prev;
  OsRangeNode *next;
};

struct DdrIsolList {
  uint32_t count;
  DdrRange ranges[DDR_ISOL_MAX];
};

// {06EA1E8C-30A2-4C15-9D3A-AEE862901A32}
#define DDR_ISOLATE_INFO_PROTOCOL_GUID_INIT          \
  {                                                  \
    0x06EA1E8Cu, 0x30A2u, 0x4C15u, {                 \
      0x9D, 0x3A, 0xAE, 0xE8, 0x62, 0x90, 0x1A, 0x32 \
    }                                                \
  }

// The firmware's protocol: takes the ranges withheld for DDR errors.
typedef int (*DdrIsolateSaveIsolateInfoFn)(uint32_t count, const DdrRange *ranges);
struct DdrIsolateInfoProtocol {
  DdrIsolateSaveIsolateInfoFn save_isolate_info;
};

// The module's copy of the firmware's layout.
struct DdrLayout {
  DdrRangeInfo info;
  uint32_t initialised;  // 1 once info is valid
};
extern DdrLayout g_ddr_info;
// Physical windows around failed DDR error addresses, filled by the DDR test.
extern DdrIsolList g_ddr_err_list;
// The physical pieces actually cut out of the map for those errors.
extern DdrIsolList g_ddr_actual_isol_list;
// Head of the map; null when empty.
extern MemNode *g_mem_node_list;
// Circular list head of the OS files' configured load ranges.
extern OsRangeNode g_os_range_list;

// DDR layout. Queried from the firmware at first use; a failed query is
// tried again at the next use. More than 8 ranges from the firmware are
// clamped to 8 with a line.
[[nodiscard]] int ddr_range_init(void);
// The layout, or null (with a line) when the firmware cannot give it.
DdrRangeInfo *get_ddr_range_info(void);
// Base plus size of the last range in list order; 0 without a layout.
uint64_t get_ddr_top(void);
// 0 with the first range holding phys; -1 when none does.
[[nodiscard]] int ddr_range_find(uint64_t phys, uint64_t *base, uint64_t *size);
// DDR_ADDR_INVALID when out of the layout.
uint64_t ddr_logic_to_phys(uint64_t logical);
uint64_t ddr_phys_to_logic(uint64_t phys);
// The physical start of logical and the room left in its DDR range; false
// when the address lies beyond the layout (outputs untouched).
[[nodiscard]] bool ddr_logic_piece(uint64_t logical, uint64_t *phys, uint64_t *room);

// Memory map. Allocation failures log and leave the list consistent.
void mem_node_add(uint64_t base, uint64_t size);
void mem_node_add_phys(uint64_t phys, uint64_t size);
// 0, or -1 when phys lies in no DDR range (nothing is cut). An empty range
// cuts nothing and is not refused.
[[nodiscard]] int mem_node_remove(uint64_t phys, uint64_t size, uint32_t ddr_isol);
void mem_node_insert_after(MemNode *node, uint64_t base, uint64_t size);
void mem_node_unlink(MemNode *node);
void mem_node_merge(void);
void mem_node_dump(void);
// Count of physical ranges written (at most 30); 0 (logged) when the map is
// empty or any node cannot be converted. Callers zero both arrays first.
uint32_t mem_node_to_phys(uint64_t starts[MEM_PHYS_RANGE_MAX], uint64_t lengths[MEM_PHYS_RANGE_MAX]);
// 0 with the node's physical pieces appended at *count; -1 when they do not fit.
[[nodiscard]] int mem_node_update_phys(uint64_t starts[], uint64_t lengths[], uint32_t *count, const MemNode *node);
// Records one cut piece, split at DDR range ends, when ddr_isol is 1.
void ddr_actual_isol_add(uint64_t logical, uint64_t size, uint32_t ddr_isol);

// Reserved memory, CRL copy, OS load ranges, hand-over.
uint64_t get_rsvmem_size_high(void);
uint64_t get_reserve_mem_size(void);
// The start of what lies `below` bytes under the DDR top: 0 and *start when
// the layout is known, below is at most the top and (below not 0) the start
// lies in DDR; -1 otherwise, nothing logged. The command line and the map use
// it alike, so no address wraps or lands outside DDR.
[[nodiscard]] int ddr_below_top(uint64_t below, uint64_t *start);
// 0, or -1 when the reserved memory cannot be cut from the top of DDR.
[[nodiscard]] int do_resv_mem(void);
// 0 with the CRL copy's address below the DDR top; -1 when not configured or
// the offset leaves no room inside DDR (0, beyond the top, or a start outside
// DDR).
[[nodiscard]] int get_crl_to_kernel_addr(uint64_t *out);
void os_range_list_init(void);
void ddr_isol_save(void);

#endif
