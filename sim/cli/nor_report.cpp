// tessarin-nor-report: the environment and secure log inside a NOR image
// written elsewhere (a board, QEMU), decoded as tessarin-sim decodes its
// own: the profile's configuration places them.
//   tessarin-nor-report PROFILE_DIR NOR.bin
// Prints environment.txt's text, then secure-log.txt's. Exit 2 on bad
// arguments, a bad profile or an unreadable image.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

#include "sim/cli/run_report.h"

int main(int argc, char **argv) {
  if (argc != 3) {
    std::cerr << "usage: tessarin-nor-report PROFILE_DIR NOR.bin\n";
    return simcli::kExitUsage;
  }
  sim::SimBoard board;
  std::string error;
  const std::string profile = (std::filesystem::path(argv[1]) / "board.json").string();
  if (!board.load_profile(profile, &error)) {
    std::cerr << "tessarin-nor-report: " << profile << ": " << error << "\n";
    return simcli::kExitUsage;
  }
  std::ifstream in(argv[2], std::ios::binary);
  const std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    std::cerr << "tessarin-nor-report: cannot read " << argv[2] << "\n";
    return simcli::kExitUsage;
  }
  const simcli::EnvLayout layout = simcli::env_layout_from_numbers(board.pcf().numbers);
  std::cout << simcli::env_text(simcli::env_decode(image, layout));
  std::cout << simcli::sec_log_text(simcli::sec_log_decode(image, board.pcf().arrays, board.pcf().numbers));
  return 0;
}
