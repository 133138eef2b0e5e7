// The DDR layout record the firmware fills: the ranges of physical memory,
// in the firmware's order.
#ifndef TESSARIN_PLATFORM_DDR_RANGE_H
#define TESSARIN_PLATFORM_DDR_RANGE_H

#include <stdint.h>

#define DDR_RANGE_MAX 8u

struct DdrRange {
  uint64_t base;  // first byte, physical
  uint64_t size;  // bytes
};

// Filled by the firmware into a zeroed record; 136 bytes.
struct DdrRangeInfo {
  uint64_t count;
  DdrRange ranges[DDR_RANGE_MAX];
};
static_assert(sizeof(DdrRangeInfo) == 136, "firmware record layout");

#endif
