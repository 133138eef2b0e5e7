/*
 * Keeps one simulated board for the whole process and ends the process with a trap when a check
 * breaks.
 */
#include "fuzz/loader_board.h"

#include <cerrno>
#include <cstdio>

#include "platform/board_services.h"

namespace fuzz {

sim::SimBoard &loader_board(void (*setup)(sim::SimBoard &board)) {
  // Initialised once, so a setup passed on a later call is ignored; the board is never deleted.
  static sim::SimBoard *board = [setup] {
    auto *b = new sim::SimBoard();
    b->record_calls = false;
    if (setup != nullptr) setup(*b);
    bs_table_set(b->table());
    return b;
  }();
  return *board;
}

void fail(const char *what) {
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what);
  __builtin_trap();
}

}  // namespace fuzz
