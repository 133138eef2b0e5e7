// Runs of the product on the simulated board: how a run ends, what it
// leaves, and the ways to run one boot.
#ifndef TESSARIN_SIM_BOARD_RUN_H
#define TESSARIN_SIM_BOARD_RUN_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/board/firmware/firmware_models.h"
#include "sim/board/tpm/tpm_tis.h"
#include "uefi/uefi.h"

namespace sim {

class SimBoard;

// What the boot service was handed: the record byte for byte and the bytes
// it points at, read when the call came.
struct HandOffCapture {
  bool acpi = false;
  std::vector<uint8_t> record;  // 56 (device tree) or 104 (ACPI) bytes
  // Empty when files_dir took kernel and initrd (the record has their sizes).
  std::vector<uint8_t> kernel, initrd, dtb;
  std::string cmdline;
  std::vector<uint8_t> mem_ranges;  // ACPI: the 480-byte range array
  bool readable = true;             // false when a range lay outside DDR
  // The directory that kernel.bin, initrd.bin and dtb.bin were written to
  // straight from DDR (SimBoard::handoff_files_dir), empty when not; and why
  // that failed, empty when it did not.
  std::string files_dir;
  std::string files_error;
};

// How one boot (or one sim_run body) ended.
enum class RunEnd {
  kReturned,     // the entry point (or body) returned
  kReset,        // reset.reboot was called
  kHandOffFdt,   // boot.bootup_linux_fdt started the kernel
  kHandOffAcpi,  // boot.bootup_linux_acpi started the kernel
  kCrashed,      // forked run only: the child died by a signal its code raised (SIGSEGV, SIGABRT, ...)
  kSimFailed,    // forked run only: the simulator itself failed (no memory, no child, a broken hand-back,
                 // a child ended from outside)
  kTimedOut,     // forked run only: the boot did not end in its time and was stopped
};

struct RunOutcome {
  RunEnd end = RunEnd::kReturned;
  EfiStatus status = 0;              // entry point result when kReturned
  uint32_t reset_type = 0;           // argument of reset.reboot when kReset
  int signal = 0;                    // kCrashed
  std::string failure;               // kSimFailed: what failed
  std::vector<std::string> console;  // console writes during the run
  std::vector<std::string> log;      // firmware log lines during the run
  HeapStats heap;                    // heap at the end of the run
  // The board's calls past its call_record_cap, counted but not recorded
  // (sim_run_boot_forked only, when the boot ended normally).
  uint64_t calls_not_recorded = 0;
  // PCR 13 (SHA-256 bank) read from the TPM after a boot; nullopt when the
  // TPM was never started (sim_run_boot and sim_run_boot_forked only).
  std::optional<TpmDigest> tpm_pcr13;
};

// Run body under the board's jump point: a reset or a hand-off ends it as on
// a board (the jump skips the body's remaining frames, so keep objects with
// destructors out of them). The outcome holds what the run wrote to the
// console and the log.
RunOutcome sim_run(SimBoard &board, const std::function<EfiStatus()> &body);

using EntryPoint = EfiStatus (*)(EfiHandle image, EfiSystemTable *system_table);
// One boot in this process: calls entry with the board's system table.
RunOutcome sim_run_boot(SimBoard &board, EntryPoint entry);
// One boot in a forked child, so the product's static state is fresh. The
// board takes over the child's NOR image, TPM NV state, hand-off and
// DDR-isolation records, and appends its console writes, log lines and call
// records; the outcome carries the child's heap statistics and PCR 13 (the
// board's own heap is untouched). A NOR image mapped to a file
// (FlashBytes::map_to_file) takes the child's writes in place and is not
// sent back; one that is not is sent back whole. NAND has no write
// operation, so the child's NAND image is the board's own and never sent. A child that dies is
// kCrashed; one whose simulator code failed (an exception, such as no
// memory), a child that cannot be started or results that do not arrive
// whole are kSimFailed with the reason, and so is a child ended by a signal
// the loader cannot raise (SIGKILL, SIGTERM: from outside); with timeout_ms nonzero a boot
// still running after that long is stopped and kTimedOut.
RunOutcome sim_run_boot_forked(SimBoard &board, EntryPoint entry, uint64_t timeout_ms = 0);

const char *run_end_name(RunEnd end);

}  // namespace sim

#endif
