// Boots a board profile once, unfaulted, and prints how often each named
// operation was called: the fault sweep injects one fault per call index.
//   tessarin-call-count PROFILE_DIR OP...   (OP as the profile writes it, "nor_flash.read")
// Prints one "OP COUNT" line per OP, then "end NAME".
#include <filesystem>
#include <iostream>
#include <string>

#include "loader/startup/tessarin_entry.h"
#include "sim/board/names.h"
#include "sim/board/run.h"
#include "sim/board/sim_board.h"

int main(int argc, char **argv) {
  if (argc < 3) {
    std::cerr << "usage: tessarin-call-count PROFILE_DIR OP...\n";
    return 2;
  }
  sim::SimBoard board;
  std::string error;
  if (!board.load_profile((std::filesystem::path(argv[1]) / "board.json").string(), &error)) {
    std::cerr << "tessarin-call-count: " << error << "\n";
    return 2;
  }
  std::vector<std::pair<uint32_t, uint32_t>> ops;
  for (int i = 2; i < argc; ++i) {
    auto op = sim::op_by_name(argv[i]);
    if (!op) {
      std::cerr << "tessarin-call-count: no operation " << argv[i] << "\n";
      return 2;
    }
    ops.push_back(*op);
  }
  // Forked, so the product's state is fresh; the child's calls come back.
  sim::RunOutcome out = sim::sim_run_boot_forked(board, tessarin_entry, 120000);
  for (int i = 2; i < argc; ++i) {
    std::cout << argv[i] << " " << board.call_count(ops[i - 2].first, ops[i - 2].second) << "\n";
  }
  std::cout << "end " << sim::run_end_name(out.end) << "\n";
  return 0;
}
