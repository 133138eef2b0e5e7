// Runs under a jump point: a reset or a hand-off ends the run as on a board.
#include <csetjmp>
#include <memory>

#include "sim/board/models.h"

namespace sim {

const char *run_end_name(RunEnd end) {
  switch (end) {
    case RunEnd::kReturned:
      return "return to firmware";
    case RunEnd::kReset:
      return "reset";
    case RunEnd::kHandOffFdt:
      return "device-tree hand-off";
    case RunEnd::kHandOffAcpi:
      return "ACPI hand-off";
    case RunEnd::kCrashed:
      return "crash";
    case RunEnd::kSimFailed:
      return "simulator failure";
    case RunEnd::kTimedOut:
      return "time limit";
  }
  return "?";
}

RunOutcome sim_run(SimBoard &board, const std::function<EfiStatus()> &body) {
  // Nothing local changes between sigsetjmp and the jump back: the outcome
  // lives behind a pointer set before it.
  const std::unique_ptr<RunOutcome> outcome = std::make_unique<RunOutcome>();
  const size_t log_start = board.log_lines().size();
  const size_t console_start = board.uefi().console_writes_utf16().size();
  void *const outer_jump = board.run_jump_;
  RunOutcome *const outer_outcome = board.run_outcome_;
  sigjmp_buf jump;
  board.run_jump_ = &jump;
  board.run_outcome_ = outcome.get();
  board.handoff.reset();
  if (sigsetjmp(jump, 1) == 0) {
    outcome->status = body();
    outcome->end = RunEnd::kReturned;
  }
  board.run_jump_ = outer_jump;
  board.run_outcome_ = outer_outcome;
  const auto &log = board.log_lines();
  for (size_t i = log_start; i < log.size(); ++i) outcome->log.push_back(log[i].text);
  const auto &writes = board.uefi().console_writes_utf16();
  for (size_t i = console_start; i < writes.size(); ++i) outcome->console.push_back(narrow(writes[i]));
  outcome->heap = board.heap_stats();
  return *outcome;
}

RunOutcome sim_run_boot(SimBoard &board, EntryPoint entry) {
  RunOutcome outcome = sim_run(board, [&board, entry]() { return entry(&board, board.system_table()); });
  // Only a TPM the boot talked to is asked: reading powers it on.
  if (board.tpm().powered()) outcome.tpm_pcr13 = board.tpm().pcr_sha256(13);
  return outcome;
}

}  // namespace sim
