// What the loader fuzz targets share: the simulated board they run on and
// the way a broken check stops them.
#ifndef TESSARIN_FUZZ_LOADER_BOARD_H
#define TESSARIN_FUZZ_LOADER_BOARD_H

#include "sim/board/sim_board.h"

namespace fuzz {

// The target's board: made and shaped by setup on the first call, then
// published to the loader. It records no calls: an input makes thousands
// and nobody reads them.
sim::SimBoard &loader_board(void (*setup)(sim::SimBoard &board) = nullptr);

// Reports a broken check and stops; libFuzzer keeps the input as a crash.
[[noreturn]] void fail(const char *what);

}  // namespace fuzz

#endif
