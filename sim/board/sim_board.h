// The simulated board firmware: publishes BoardServices through a simulated
// UEFI configuration table and models each service group. Every group and
// every operation can be left out, every call is recorded, and any operation
// can be told to fail. One board is active at a time: the operations are
// plain function pointers without a context, so they reach the board through
// SimBoard::current().
#ifndef TESSARIN_SIM_BOARD_SIM_BOARD_H
#define TESSARIN_SIM_BOARD_SIM_BOARD_H

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/board_services.h"
#include "sim/board/flash/flash_bytes.h"
#include "sim/board/tpm/tpm_tis.h"
#include "sim/uefi/sim_uefi.h"

namespace sim {

// One recorded operation call: integer and pointer arguments widened to 64
// bits in order, the first text argument (name, path, line) copied.
struct CallRecord {
  uint32_t group;
  uint32_t op;
  std::vector<uint64_t> args;
  std::string text;
};

// Byte image of a flash device. NOR images start erased (0xFF), NAND ones too.
struct FlashImage {
  FlashBytes bytes;
  void resize(uint64_t size) { bytes.assign(size, 0xFF); }
  // Reads the regular file at path into an image of `size` bytes, the rest
  // erased. false with *error when it cannot be read, is not a regular file
  // or is longer than size (nothing beyond size is read).
  bool load(const std::string &path, uint64_t size, std::string *error);
  // false with *error when the file cannot be written.
  bool save(const std::string &path, std::string *error) const;
};

struct NorModel {
  FlashImage image;
  // Power cut: once cut_at_byte bytes have been written in all (counted by
  // bytes_written), the write in progress stops there and fails with
  // cut_code, and so does every later write (nothing more reaches the flash)
  // until the cut is cleared.
  std::optional<uint64_t> cut_at_byte;
  int cut_code = -1;
  bool power_lost = false;
  uint64_t bytes_written = 0;
  // Cut the power after `bytes` more bytes.
  void cut_power_after(uint64_t bytes, int code = -1) {
    cut_at_byte = bytes_written + bytes;
    cut_code = code;
    power_lost = false;
  }
  void clear_power_cut() {
    cut_at_byte.reset();
    power_lost = false;
  }
};

struct NandModel {
  FlashImage image;
  struct BadRange {
    uint64_t offset;
    uint64_t len;
    int code;
  };
  // A read touching any of these ranges fails with its code.
  std::vector<BadRange> bad_reads;
  void fail_reads_in(uint64_t offset, uint64_t len, int code) { bad_reads.push_back({offset, len, code}); }
};

struct PcfModel {
  std::map<std::string, uint64_t> numbers;
  std::map<std::string, std::string> strings;
  std::map<std::string, std::vector<uint64_t>> arrays;
  int missing_code = 2;  // get_num's answer for an absent key
};

struct HeapStats {
  uint64_t live_blocks = 0;
  uint64_t live_bytes = 0;
  uint64_t peak_bytes = 0;
  uint64_t allocations = 0;
  uint64_t frees = 0;
  uint64_t bad_frees = 0;  // pointers the heap never handed out (or freed twice)
};

struct HeapModel {
  HeapStats stats;
  // The most bytes live at once, as a board's heap is finite: a request
  // beyond it is answered with null (as is one the host cannot satisfy),
  // never an abort of the simulator.
  uint64_t limit_bytes = 1ull << 32;
  std::map<const void *, uint64_t> blocks;
  // 1-based: the nth allocation from now fails (0: none).
  uint64_t fail_nth = 0;
  uint64_t countdown = 0;
  void fail_allocation(uint64_t nth) {
    fail_nth = nth;
    countdown = nth;
  }
};

struct ClockModel {
  uint64_t now_us = 0;
  uint64_t counter_freq = 1000000;  // counts per second; 0 is allowed
  uint64_t total_delay_us = 0;
  uint64_t count() const;  // now_us in counter units
};

// A CPLD on the local bus: a window of 16-bit registers at `base` that the
// product reaches through its device-register seam (mmio_read/mmio_write).
// Every access is logged; `fail_code` nonzero makes every access fail.
struct CpldAccess {
  bool write;
  uint64_t addr;
  uint32_t width;    // bytes: 2 or 4
  uint32_t value;    // read or written
  uint64_t time_us;  // virtual time of the access
};

struct CpldModel {
  uint64_t base = 0;  // 0: no CPLD on the bus
  uint64_t size = 0x1000;
  std::map<uint64_t, uint8_t> bytes;  // register bytes written so far (others read 0)
  std::vector<CpldAccess> log;
  int fail_code = 0;
  uint16_t reg(uint64_t offset) const;  // the 16-bit register at base + offset
  void set_reg(uint64_t offset, uint16_t value);
};

struct SimEvent {
  EfiEventNotifyFn notify = nullptr;
  void *context = nullptr;
  uint64_t period_100ns = 0;
  bool armed = false;
  bool closed = false;
  uint64_t fired = 0;
};

// The firmware's DDR isolation protocol (located through LocateProtocol):
// every save_isolate_info call with the ranges it was given.
struct DdrIsolateProtocolModel {
  bool installed = true;
  int result = 0;
  struct Range {
    uint64_t base;
    uint64_t size;
  };
  std::vector<std::vector<Range>> saves;
};

// The firmware's image-hash protocol: index 0 the early boot code, 1 the
// firmware image. A text of 256 or more characters fills the whole buffer
// without its NUL.
struct EsbcHashProtocolModel {
  bool installed = false;
  std::array<std::string, 2> texts;
  std::array<uint64_t, 2> status{};
  std::vector<uint32_t> asked;  // the indexes asked for, in order
};

// What the boot service was handed: the record byte for byte and the bytes
// it points at, read when the call came.
struct HandOffCapture {
  bool acpi = false;
  std::vector<uint8_t> record;  // 56 (device tree) or 104 (ACPI) bytes
  std::vector<uint8_t> kernel, initrd, dtb;
  std::string cmdline;
  std::vector<uint8_t> mem_ranges;  // ACPI: the 480-byte range array
  bool readable = true;             // false when a range lay outside DDR
};

struct LogLine {
  uint32_t kind;
  std::string text;
};

// How one boot (or one sim_run body) ended.
enum class RunEnd {
  kReturned,     // the entry point (or body) returned
  kReset,        // reset.reboot was called
  kHandOffFdt,   // boot.bootup_linux_fdt started the kernel
  kHandOffAcpi,  // boot.bootup_linux_acpi started the kernel
  kCrashed,      // forked run only: the child died by a signal
  kSimFailed,    // forked run only: the simulator itself failed (no memory, no child, a broken hand-back)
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
  // PCR 13 (SHA-256 bank) read from the TPM after a boot; nullopt when the
  // TPM was never started (sim_run_boot and sim_run_boot_forked only).
  std::optional<TpmDigest> tpm_pcr13;
};

class SimBoard {
 public:
  // A board with every modelled group present, NOR 16 MiB and NAND 1 MiB
  // erased, an empty configuration database and no DDR.
  SimBoard();
  ~SimBoard();
  SimBoard(const SimBoard &) = delete;
  SimBoard &operator=(const SimBoard &) = delete;

  static SimBoard *current();

  // --- Profile: a JSON file users edit (see sim/README.md). Relative image
  // paths are taken from the profile's folder. false with *error on a bad file.
  bool load_profile(const std::string &path, std::string *error);
  bool load_profile_text(const std::string &json_text, const std::string &base_dir, std::string *error);

  // --- The published table.
  SimUefi &uefi() { return uefi_; }
  EfiSystemTable *system_table() { return uefi_.system_table(); }
  void *const *table() { return vendor_.groups.data(); }
  void *vendor_table() { return &vendor_; }

  // --- Shaping the table.
  void remove_group(uint32_t group);
  void remove_op(uint32_t group, uint32_t op);
  // Install a test's own operation (nullptr leaves the position empty).
  void set_op(uint32_t group, uint32_t op, void *fn);
  template <typename Fn>
  void set_op_fn(uint32_t group, uint32_t op, Fn fn) {
    set_op(group, op, reinterpret_cast<void *>(fn));
  }
  // A recording stand-in for an operation no model offers yet: it records
  // its integer and pointer arguments, honours fail(), and otherwise
  // returns `result` (converted; a pointer result is the address).
  template <uint32_t Group, uint32_t Op, typename Fn>
  void stub_op(int64_t result = 0);
  int64_t stub_result(uint32_t group, uint32_t op) const;
  // Put every modelled group and operation back.
  void restore_all();
  bool has_op(uint32_t group, uint32_t op) const;

  // --- Failure injection: after `skip` calls that work, the next `times`
  // calls of the operation fail. An int operation returns code; a u32 one
  // returns code converted; malloc, get_string and getprop return null;
  // get_array returns 0; the counter returns code; reboot and the hand-offs
  // return to their caller (a reset that does not happen).
  void fail(uint32_t group, uint32_t op, int code, uint64_t skip = 0, uint64_t times = UINT64_MAX);
  void clear_failures();

  // --- Call records.
  const std::vector<CallRecord> &calls() const { return calls_; }
  std::vector<CallRecord> calls(uint32_t group, uint32_t op) const;
  uint64_t call_count(uint32_t group, uint32_t op) const;
  void clear_calls() { calls_.clear(); }

  // --- Models.
  NorModel &nor() { return nor_; }
  NandModel &nand() { return nand_; }
  PcfModel &pcf() { return pcf_; }
  HeapModel &heap() { return heap_; }
  const HeapStats &heap_stats() const { return heap_.stats; }
  ClockModel &clock() { return clock_; }
  CpldModel &cpld() { return cpld_; }
  // The TPM on the SPI bus and the libtpms TPM behind it.
  TpmTisModel &tpm() { return tpm_; }
  const std::vector<LogLine> &log_lines() const { return log_; }
  std::vector<std::string> log_texts() const;
  void clear_log() { log_.clear(); }
  std::vector<std::string> console_writes() const { return uefi_.console_writes(); }
  void clear_captures() {
    clear_log();
    uefi_.clear_console();
  }

  // Timer events created through the timer group, in creation order.
  std::deque<SimEvent> &events() { return events_; }
  // Call the event's notification as the firmware's timer would.
  void fire_event(EfiEvent event);
  // Advance the virtual clock by us and fire each armed event once for every
  // period boundary crossed.
  void advance_time(uint64_t us);
  // When set, sys.delay_us advances time through advance_time, so armed
  // events fire during waits as on a board; off by default so logs stay
  // independent of the waits.
  bool fire_timers_on_delay = false;

  uint32_t boot_area = 0;
  uint32_t board_is_secure = 0;
  uint32_t tpm_exist = 0;
  int reset_cause = -1;
  uint32_t last_feed_time = 0;  // last watchdog feed time
  uint64_t rng_state = 1;       // seed of rng.get_random
  // The DDR layout's count as reported (the ranges written stay at most 8);
  // unset: the number of DDR ranges.
  std::optional<uint64_t> ddr_reported_count;
  // Called with the hand-off record before the run ends (the record's layout
  // belongs to the hand-off code).
  std::function<void(const BootLinuxParams *)> on_handoff_fdt;
  std::function<void(const BootLinuxAcpiParams *)> on_handoff_acpi;
  // The last hand-off of the run (carried back from a forked boot too).
  std::optional<HandOffCapture> handoff;

  // --- Firmware protocols found through the boot services.
  DdrIsolateProtocolModel &ddr_isolate_protocol() { return ddr_isolate_protocol_; }
  EsbcHashProtocolModel &esbc_hash_protocol() { return esbc_hash_protocol_; }
  // Install or remove both protocols as their models say.
  void publish_protocols();

  // Simulated DDR (physical ranges) that phys_to_ptr serves; replaces any
  // earlier map. false with *why (naming "ddr[i]" where one range is at
  // fault) for an empty range, one whose page-rounded end wraps, or a span
  // the host cannot reserve; nothing is mapped then.
  struct DdrRange {
    uint64_t base;
    uint64_t size;
  };
  bool map_ddr(const std::vector<DdrRange> &ranges, std::string *why = nullptr);
  const std::vector<DdrRange> &ddr_ranges() const { return ddr_; }

  // --- Used by the models (sim/board/*.cpp).
  // Records the call; returns the injected failure code when this call fails.
  std::optional<int> enter(uint32_t group, uint32_t op, std::vector<uint64_t> args, std::string text = {});
  void append_log(uint32_t kind, std::string text) { log_.push_back({kind, std::move(text)}); }
  // Called with each line the product saves to the firmware log, as it is
  // saved (lines a forked boot hands back are not passed again).
  std::function<void(const std::string &)> on_log_line;
  void record_call(CallRecord call) { calls_.push_back(std::move(call)); }
  // Ends the current run (never returns when a run is active; aborts otherwise).
  [[noreturn]] void end_run(RunEnd end, uint32_t reset_type);

  // The operations each model offers for its group.
  using GroupOps = std::array<void *, BS_GROUP_MAX_OPS>;

 private:
  friend RunOutcome sim_run(SimBoard &board, const std::function<EfiStatus()> &body);

  struct Failure {
    int code;
    uint64_t skip;
    uint64_t times;
  };
  // The vendor table: the service table sits BS_VENDOR_TABLE_OFFSET bytes in.
  struct VendorTable {
    uint8_t head[BS_VENDOR_TABLE_OFFSET];
    std::array<void *, BS_GROUP_COUNT> groups;
  };
  void publish();

  SimUefi uefi_;
  VendorTable vendor_{};
  std::array<GroupOps, BS_GROUP_COUNT> ops_{};
  std::array<bool, BS_GROUP_COUNT> present_{};
  std::map<std::pair<uint32_t, uint32_t>, Failure> failures_;
  std::map<std::pair<uint32_t, uint32_t>, int64_t> stub_results_;
  std::vector<CallRecord> calls_;
  NorModel nor_;
  NandModel nand_;
  PcfModel pcf_;
  HeapModel heap_;
  ClockModel clock_;
  CpldModel cpld_;
  TpmTisModel tpm_;
  DdrIsolateProtocolModel ddr_isolate_protocol_;
  EsbcHashProtocolModel esbc_hash_protocol_;
  std::vector<LogLine> log_;
  std::deque<SimEvent> events_;
  std::vector<DdrRange> ddr_;
  void *run_jump_ = nullptr;  // the active run's jump buffer
  RunOutcome *run_outcome_ = nullptr;
};

namespace detail {

template <typename T>
uint64_t stub_arg(T value) {
  if constexpr (std::is_pointer_v<T>) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(value));
  } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
    return static_cast<uint64_t>(value);
  } else {
    return 0;
  }
}

template <typename R>
R stub_value(int64_t code) {
  if constexpr (std::is_pointer_v<R>) {
    return reinterpret_cast<R>(static_cast<uintptr_t>(code));
  } else {
    return static_cast<R>(code);
  }
}

template <uint32_t Group, uint32_t Op, typename Fn>
struct Stub;

template <uint32_t Group, uint32_t Op, typename R, typename... A>
struct Stub<Group, Op, R (*)(A...)> {
  static R call(A... args) {
    SimBoard &b = *SimBoard::current();
    std::optional<int> failure = b.enter(Group, Op, {stub_arg(args)...});
    if constexpr (std::is_void_v<R>) {
      return;
    } else if constexpr (std::is_pointer_v<R>) {
      return failure ? nullptr : stub_value<R>(b.stub_result(Group, Op));
    } else {
      return stub_value<R>(failure ? *failure : b.stub_result(Group, Op));
    }
  }
};

}  // namespace detail

template <uint32_t Group, uint32_t Op, typename Fn>
void SimBoard::stub_op(int64_t result) {
  stub_results_[{Group, Op}] = result;
  set_op(Group, Op, reinterpret_cast<void *>(&detail::Stub<Group, Op, Fn>::call));
}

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
// whole are kSimFailed with the reason; with timeout_ms nonzero a boot
// still running after that long is stopped and kTimedOut.
RunOutcome sim_run_boot_forked(SimBoard &board, EntryPoint entry, uint64_t timeout_ms = 0);

const char *run_end_name(RunEnd end);

}  // namespace sim

#endif
