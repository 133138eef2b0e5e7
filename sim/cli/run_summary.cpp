// The summary tessarin-sim prints on the terminal after a boot.
#include <sstream>

#include "sim/cli/handoff_report.h"
#include "sim/cli/run_report.h"

namespace simcli {

namespace {

// Builds the terminal text for a finished boot from a filled-in RunReport: a headline, one
// "ended:" line picked by how the run ended, the list of output files, optional lines for
// uncounted detail, hand-off and TPM, and last the exit status. run_summary returns the string and
// leaves the printing to its caller. reset_code_text supplies the tail of the "ended:" line and
// dereferences the code, so it may be called only after a test that a code is present.
std::string reset_code_text(const ResetCodeInfo &info) {
  return ", reset code " + hex(*info.code) +
         (info.key.empty() ? " (not recorded in the environment)" : " recorded in \"" + info.key + "\"");
}

}  // namespace

std::string run_summary(const RunReport &report) {
  std::ostringstream out;
  out << "\n== tessarin-sim: " << report.profile_dir << "\n";
  switch (report.outcome.end) {
    case sim::RunEnd::kReset:
      out << "ended: board reset";
      // A reset may come with no code reported; the line then stops after "board reset".
      if (report.reset_code.code) out << reset_code_text(report.reset_code);
      out << "\n";
      break;
    case sim::RunEnd::kHandOffFdt:
      out << "ended: kernel handed off (device tree)\n";
      break;
    case sim::RunEnd::kHandOffAcpi:
      out << "ended: kernel handed off (ACPI)\n";
      break;
    case sim::RunEnd::kReturned:
      out << "ended: returned to the firmware with status " << hex(report.outcome.status);
      if (report.reset_code.code) out << reset_code_text(report.reset_code);
      out << "\n";
      break;
    case sim::RunEnd::kCrashed:
      out << "ended: the loader crashed (signal " << report.outcome.signal << ")\n";
      break;
    case sim::RunEnd::kSimFailed:
      out << "ended: the simulator failed, not the loader: " << report.outcome.failure << "\n";
      break;
    case sim::RunEnd::kTimedOut:
      out << "ended: the boot was stopped after its time limit of " << report.timeout_seconds << " s\n";
      break;
  }
  // The last four names depend on a captured hand-off, so a boot that crashed or reset without one
  // does not list them.
  out << "outputs: " << report.out_dir << "/ (console.txt, firmware.log, environment.txt, secure-log.txt, "
      << "devices.txt, nor.bin, nand.bin, outcome.json"
      << (report.handoff ? ", kernel.bin, initrd.bin, dtb.bin, cmdline.txt" : "") << ")\n";
  if (report.outcome.calls_not_recorded != 0)
    out << "calls: " << report.outcome.calls_not_recorded << " past the record cap of "
        << sim::SimBoard::kDefaultCallRecordCap << " counted, not recorded (devices.txt stops at the cap)\n";
  if (report.handoff) out << handoff_summary(*report.handoff);
  if (report.outcome.tpm_pcr13) out << "tpm: PCR 13 (sha256) " << hex_bytes(*report.outcome.tpm_pcr13) << "\n";
  out << "exit status: " << report.exit_status << "\n";
  return out.str();
}

}  // namespace simcli
