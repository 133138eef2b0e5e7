// What tessarin-sim writes after a boot: the transcripts, the final images,
// the decoded environment and secure log, and the outcome record.
#ifndef TESSARIN_SIM_CLI_RUN_REPORT_H
#define TESSARIN_SIM_CLI_RUN_REPORT_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/board/sim_board.h"
#include "sim/cli/env_image.h"
#include "sim/cli/sec_log_image.h"

namespace simcli {

// Process exit statuses: how the run ended.
enum ExitStatus : int {
  kExitHandOff = 0,
  kExitOutputError = 1,
  kExitUsage = 2,
  kExitReset = 10,
  kExitReturned = 11,
  kExitCrashed = 12,
  kExitSimFailed = 13,
  kExitTimedOut = 14,
};

struct ResetCodeInfo {
  std::optional<uint32_t> code;  // as the loader reported it
  std::string key;               // the environment key that took it, empty when none
};

struct RunReport {
  std::string profile_dir;
  std::string out_dir;
  sim::RunOutcome outcome;
  EnvState env_before;
  EnvState env_after;
  SecLogState sec_log;
  ResetCodeInfo reset_code;
  std::optional<sim::HandOffCapture> handoff;
  std::vector<std::vector<sim::DdrIsolateProtocolModel::Range>> ddr_isolate_saves;
  // The TPM's NV state after the boot (empty: the TPM was never powered).
  std::vector<uint8_t> tpm_state;
  int exit_status = kExitReturned;
  uint64_t timeout_seconds = 0;  // the boot's time limit, 0 none
  // console.txt and firmware.log were written as the boot went (TranscriptStreams).
  bool transcripts_streamed = false;
};

// console.txt and firmware.log written line by line while the boot runs, so
// that a boot that dies leaves its transcript.
class TranscriptStreams {
 public:
  TranscriptStreams() = default;
  TranscriptStreams(const TranscriptStreams &) = delete;
  TranscriptStreams &operator=(const TranscriptStreams &) = delete;
  ~TranscriptStreams();
  // Creates out_dir when missing and both files empty; false with *error.
  bool open(const std::string &out_dir, std::string *error);
  // Every console write and log line of the board goes to the files (and
  // the console also to stdout when echo) as it is written.
  void attach(sim::SimBoard &board, bool echo);

 private:
  int console_fd_ = -1;
  int log_fd_ = -1;
};

// environment.txt and secure-log.txt: the decoded environment (secrets
// masked) and secure-log areas.
std::string env_text(const EnvState &env);
std::string sec_log_text(const SecLogState &log);

int exit_status_for(sim::RunEnd end);

// The transcript files in the output directory.
inline constexpr char kConsoleFile[] = "console.txt";
inline constexpr char kLogFile[] = "firmware.log";

// "0x" and lower-case hexadecimal; a digest as two digits a byte.
std::string hex(uint64_t v);
std::string hex_bytes(const sim::TpmDigest &bytes);

// The code from the loader's "Boot OS failed" line, and the reset-code key
// that holds it at the end (the one the loader chose from the environment as
// it was before the boot, or its fallback "early_reset_code2").
ResetCodeInfo reset_code_of(const std::vector<std::string> &log, const EnvState &before, const EnvState &after);

// Write every output file into report.out_dir; false with *error naming the file.
bool write_run_outputs(const RunReport &report, sim::SimBoard &board, std::string *error);

// The terminal summary.
std::string run_summary(const RunReport &report);

}  // namespace simcli

#endif
