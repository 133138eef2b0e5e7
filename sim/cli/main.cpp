// tessarin-sim: boot the loader on a simulated board described by a board
// profile and write what happened.
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <utility>

#include "loader/startup/tessarin_entry.h"
#include "sim/board/sim_board.h"
#include "sim/cli/env_image.h"
#include "sim/cli/run_report.h"
#include "sim/cli/sec_log_image.h"
#include "tools/common/strict_number.h"

namespace {

namespace fs = std::filesystem;

const char kUsage[] =
    "Usage: tessarin-sim [--profile DIR] [--out DIR] [--timeout SECONDS] [--quiet]\n"
    "\n"
    "Boots the Tessarin loader on a simulated board and records how the boot ended.\n"
    "\n"
    "  --profile DIR  board profile: a directory holding board.json (the board's\n"
    "                 configuration database and services) and the images it names.\n"
    "                 Default: the sample board built next to this program\n"
    "                 (" TESSARIN_SAMPLE_PROFILE_DIR
    ").\n"
    "  --out DIR      where the outputs go (created when missing; not the profile\n"
    "                 directory itself, nor one holding any file the profile\n"
    "                 reads). Default: a directory named after the profile's\n"
    "                 folder with \"-out\" appended, next to it.\n"
    "  --timeout SECONDS  stop a boot still running after this long (decimal or\n"
    "                 0x hexadecimal; 0: no limit). Default: 120.\n"
    "  --quiet        do not echo the console transcript, print the summary only.\n"
    "  --help         this text.\n"
    "\n"
    "Outputs in the out directory: console.txt (console transcript), firmware.log\n"
    "(firmware log), environment.txt (final environment, decoded), secure-log.txt\n"
    "(secure log records), devices.txt (device trace), nor.bin and nand.bin (final\n"
    "flash images), tpm-state.bin (the TPM's NV state, when it has one), the files\n"
    "a kernel hand-off passed on, and outcome.json (how the run ended, the reset\n"
    "code, PCR 13, the paths above). Console and log are written as the boot goes,\n"
    "so a boot that dies leaves them.\n"
    "\n"
    "The board profile's format, its keys and their defaults: sim/README.md\n"
    "(\"Board profile\") in the source tree; the outputs: sim/cli/README.md.\n"
    "\n"
    "Exit status: 0 kernel handed off, 10 board reset (the reset code is in the\n"
    "summary and outcome.json), 11 returned to the firmware, 12 the loader crashed,\n"
    "13 the simulator itself failed (not the loader), 14 the boot passed its time\n"
    "limit, 2 bad arguments or board profile, 1 an output could not be written.\n";

// An empty out_dir means none was given; parse then derives one from the profile's folder. A
// timeout of 0 stands for no limit.
struct Options {
  std::string profile_dir = TESSARIN_SAMPLE_PROFILE_DIR;
  std::string out_dir;
  bool quiet = false;
  uint64_t timeout_seconds = 120;
};

int usage_error(const std::string &message) {
  std::cerr << "tessarin-sim: " << message << "\nTry 'tessarin-sim --help'.\n";
  return simcli::kExitUsage;
}

// 0 when parsed, -1 after --help, else the exit status of the error.
int parse(int argc, char **argv, Options *opts) {
  // Arguments are taken from left to right and the first bad one ends the parse: a --help after an
  // unknown argument is not reached.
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
    if (arg == "--timeout") {
      if (i + 1 >= argc) return usage_error("--timeout needs a number of seconds");
      const std::string value = argv[++i];
      // At most a day: the limit is handed on in milliseconds.
      if (!hostnum::parse_strict_u64(value, &opts->timeout_seconds) || opts->timeout_seconds > 86400)
        return usage_error("--timeout: \"" + value + "\" is not a number of seconds from 0 to 86400");
      continue;
    }
    if (arg == "--profile" || arg == "--out") {
      // The next argument is the value whatever it looks like: "--out --quiet" names a directory
      // called --quiet.
      if (i + 1 >= argc) return usage_error(arg + " needs a directory");
      const std::string value = argv[++i];
      // An empty --out would look like no --out at all and fall back to the default directory.
      if (value.empty()) return usage_error(arg + " needs a directory, not an empty text");
      (arg == "--profile" ? opts->profile_dir : opts->out_dir) = value;
      continue;
    }
    return usage_error("unknown argument '" + arg + "'");
  }
  std::error_code ec;
  // Resolves ".." and links first, so the folder has a real name to build on: /boards/x/../demo
  // becomes /boards/demo, and the default output /boards/demo-out.
  const fs::path profile = fs::weakly_canonical(fs::absolute(opts->profile_dir), ec);
  if (opts->out_dir.empty()) {
    // Named after the profile's own folder, even when it was given as "." or "dir/".
    opts->out_dir = (profile.parent_path() / (profile.filename().string() + "-out")).string();
  }
  // Both sides are compared in resolved form, so another spelling of the profile path or a link to
  // it is caught too.
  if (!ec && fs::weakly_canonical(fs::absolute(opts->out_dir), ec) == profile)
    return usage_error("--out is the profile directory: the outputs would overwrite the profile's images");
  return 0;
}

// Whether path is dir or lies below it, symbolic links followed.
bool holds(const std::string &dir, const std::string &path) {
  std::error_code ec;
  const fs::path d = fs::weakly_canonical(fs::absolute(dir), ec);
  const fs::path p = fs::weakly_canonical(fs::absolute(path), ec);
  if (ec) return false;
  const fs::path rel = p.lexically_relative(d);
  return !rel.empty() && *rel.begin() != "..";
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
  // The outputs have fixed names and may take subfolders: no input may lie
  // where they go.
  for (const std::string &input : board.input_files) {
    if (holds(opts.out_dir, input))
      return usage_error("--out " + opts.out_dir + " holds the profile's input " + input +
                         ": the outputs could overwrite it");
  }

  try {
    simcli::RunReport report;
    report.profile_dir = opts.profile_dir;
    report.out_dir = opts.out_dir;
    report.timeout_seconds = opts.timeout_seconds;
    simcli::TranscriptStreams streams;
    if (!streams.open(opts.out_dir, &error)) {
      std::cerr << "tessarin-sim: " << error << "\n";
      return simcli::kExitOutputError;
    }
    streams.attach(board, !opts.quiet);
    report.transcripts_streamed = true;
    // The boot writes the output images in place: no copy goes back and
    // forth, and a boot that dies leaves what it wrote.
    for (auto [image, name] : {std::pair{&board.nor().image, "nor.bin"}, std::pair{&board.nand().image, "nand.bin"}}) {
      if (!image->bytes.map_to_file((fs::path(opts.out_dir) / name).string(), &error)) {
        std::cerr << "tessarin-sim: " << error << "\n";
        return simcli::kExitOutputError;
      }
    }
    // Hand-off files go from the simulated DDR to their files, not through
    // the simulator's memory; NAND reads take the image file's pages (the
    // boot cannot write NAND).
    board.handoff_files_dir = opts.out_dir;
    board.nand().map_reads_into_ddr = true;
    const simcli::EnvLayout layout = simcli::env_layout_from_numbers(board.pcf().numbers);
    report.env_before = simcli::env_decode(board.nor().image.bytes, layout);

    report.outcome = sim::sim_run_boot_forked(board, tessarin_entry, opts.timeout_seconds * 1000);

    report.env_after = simcli::env_decode(board.nor().image.bytes, layout);
    report.sec_log = simcli::sec_log_decode(board.nor().image.bytes, board.pcf().arrays, board.pcf().numbers);
    report.reset_code = simcli::reset_code_of(report.outcome.log, report.env_before, report.env_after);
    report.exit_status = simcli::exit_status_for(report.outcome.end);
    // Moved, not copied: the kernel and initrd are tens of MiB.
    report.handoff = std::move(board.handoff);
    report.ddr_isolate_saves = board.ddr_isolate_protocol().saves;
    report.tpm_state = board.tpm().nv_state;

    if (!simcli::write_run_outputs(report, board, &error)) {
      std::cerr << "tessarin-sim: " << error << "\n";
      return simcli::kExitOutputError;
    }
    std::cout << simcli::run_summary(report) << std::flush;
    return report.exit_status;
  } catch (const std::exception &e) {
    // Out of memory in the simulator's own work, for one: not the loader's doing.
    std::cerr << "tessarin-sim: the simulator failed: " << e.what() << "\n";
    return simcli::kExitSimFailed;
  }
}
