// tessarin-sim: boot the loader on a simulated board described by a board
// profile and write what happened.
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "loader/startup/tessarin_entry.h"
#include "sim/board/sim_board.h"
#include "sim/cli/env_image.h"
#include "sim/cli/run_report.h"
#include "sim/cli/sec_log_image.h"

namespace {

namespace fs = std::filesystem;

const char kUsage[] =
    "Usage: tessarin-sim [--profile DIR] [--out DIR] [--quiet]\n"
    "\n"
    "Boots the Tessarin loader on a simulated board and records how the boot ended.\n"
    "\n"
    "  --profile DIR  board profile: a directory holding board.json (the board's\n"
    "                 configuration database and services) and the images it names.\n"
    "                 Default: the sample board built next to this program\n"
    "                 (" TESSARIN_SAMPLE_PROFILE_DIR ").\n"
    "  --out DIR      where the outputs go (created when missing). Default: a\n"
    "                 directory named after the profile with \"-out\" appended,\n"
    "                 next to it.\n"
    "  --quiet        do not echo the console transcript, print the summary only.\n"
    "  --help         this text.\n"
    "\n"
    "Outputs in the out directory: console.txt (console transcript), firmware.log\n"
    "(firmware log), environment.txt (final environment, decoded), secure-log.txt\n"
    "(secure log records), nor.bin and nand.bin (final flash images) and\n"
    "outcome.json (how the run ended, the reset code, the paths above).\n"
    "\n"
    "Exit status: 0 kernel handed off, 10 board reset (the reset code is in the\n"
    "summary and outcome.json), 11 returned to the firmware, 12 the loader crashed,\n"
    "2 bad arguments or board profile, 1 an output could not be written.\n";

struct Options {
  std::string profile_dir = TESSARIN_SAMPLE_PROFILE_DIR;
  std::string out_dir;
  bool quiet = false;
};

int usage_error(const std::string &message) {
  std::cerr << "tessarin-sim: " << message << "\nTry 'tessarin-sim --help'.\n";
  return simcli::kExitUsage;
}

// 0 when parsed, -1 after --help, else the exit status of the error.
int parse(int argc, char **argv, Options *opts) {
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return -1;
    }
    if (arg == "--quiet") {
      opts->quiet = true;
      continue;
    }
    if (arg == "--profile" || arg == "--out") {
      if (i + 1 >= argc) return usage_error(arg + " needs a directory");
      (arg == "--profile" ? opts->profile_dir : opts->out_dir) = argv[++i];
      continue;
    }
    return usage_error("unknown argument '" + arg + "'");
  }
  if (opts->out_dir.empty()) {
    fs::path profile = fs::path(opts->profile_dir).lexically_normal();
    if (profile.filename().empty()) profile = profile.parent_path();
    opts->out_dir = (profile.parent_path() / (profile.filename().string() + "-out")).string();
  }
  return 0;
}

int profile_error(const std::string &where, const std::string &why) {
  std::cerr << "tessarin-sim: " << where << ": " << why << "\n";
  return simcli::kExitUsage;
}

}  // namespace

int main(int argc, char **argv) {
  Options opts;
  int parsed = parse(argc, argv, &opts);
  if (parsed != 0) return parsed < 0 ? 0 : parsed;

  std::error_code ec;
  if (!fs::is_directory(opts.profile_dir, ec)) {
    return profile_error(opts.profile_dir, "no such board profile directory");
  }
  const fs::path board_json = fs::path(opts.profile_dir) / "board.json";
  if (!fs::is_regular_file(board_json, ec)) {
    return profile_error(opts.profile_dir, "the profile has no board.json");
  }

  sim::SimBoard board;
  std::string error;
  bool loaded = false;
  try {
    loaded = board.load_profile(board_json.string(), &error);
  } catch (const std::exception &e) {
    // A flash size too large to hold, for one.
    error = std::string("cannot set up the board: ") + e.what();
  }
  if (!loaded) return profile_error(board_json.string(), error);

  simcli::RunReport report;
  report.profile_dir = opts.profile_dir;
  report.out_dir = opts.out_dir;
  const simcli::EnvLayout layout = simcli::env_layout_from_numbers(board.pcf().numbers);
  report.env_before = simcli::env_decode(board.nor().image.bytes, layout);

  report.outcome = sim::sim_run_boot_forked(board, tessarin_entry);

  report.env_after = simcli::env_decode(board.nor().image.bytes, layout);
  report.sec_log = simcli::sec_log_decode(board.nor().image.bytes, board.pcf().arrays, board.pcf().numbers);
  report.reset_code = simcli::reset_code_of(report.outcome.log, report.env_before, report.env_after);
  report.exit_status = simcli::exit_status_for(report.outcome.end);
  report.handoff = board.handoff;
  report.ddr_isolate_saves = board.ddr_isolate_protocol().saves;

  if (!opts.quiet) {
    for (const auto &text : report.outcome.console) std::cout << text;
  }
  if (!simcli::write_run_outputs(report, board, &error)) {
    std::cerr << "tessarin-sim: " << error << "\n";
    return simcli::kExitOutputError;
  }
  std::cout << simcli::run_summary(report) << std::flush;
  return report.exit_status;
}
