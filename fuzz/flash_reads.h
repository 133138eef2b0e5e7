// The flash reads of one input, as the loader asked for them: the NOR and
// NAND read operations of the fuzz board are wrapped to note each call and
// then run the board's own model.
#ifndef TESSARIN_FUZZ_FLASH_READS_H
#define TESSARIN_FUZZ_FLASH_READS_H

#include <cstdint>
#include <vector>

#include "sim/board/sim_board.h"

namespace fuzz {

struct FlashRead {
  bool nand;
  uint64_t offset;
  uint64_t border;  // NAND only: the border the loader gave
  uint64_t len;
  const void *dst;
};

// Installs the wrappers on board (from a target's setup, before the board
// is published). Call once.
void watch_flash_reads(sim::SimBoard &board);

// The reads since the last clear.
std::vector<FlashRead> &flash_reads();

}  // namespace fuzz

#endif
