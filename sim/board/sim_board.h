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
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/board_services.h"
#include "sim/board/devices/cpld_model.h"
#include "sim/board/firmware/firmware_models.h"
#include "sim/board/flash/flash_models.h"
#include "sim/board/run.h"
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
  // Replaces the operation's rules with this one.
  void fail(uint32_t group, uint32_t op, int code, uint64_t skip = 0, uint64_t times = UINT64_MAX);
  // A further rule for the operation: it counts the calls from where the
  // earlier ones are spent (their skip and times used up).
  void add_failure(uint32_t group, uint32_t op, int code, uint64_t skip, uint64_t times);
  void clear_failures();

  // --- Call records.
  const std::vector<CallRecord> &calls() const { return calls_; }
  std::vector<CallRecord> calls(uint32_t group, uint32_t op) const;
  // Calls of the operation, those past the cap included.
  uint64_t call_count(uint32_t group, uint32_t op) const;
  void clear_calls();
  // Off: calls are not recorded (injected failures still apply). For the
  // fuzzers, whose inputs make hundreds of thousands of calls nobody reads.
  bool record_calls = true;
  // At most this many calls are kept; later ones are only counted, so a boot
  // that loops over the board (a core test of 2^32 cores) keeps its memory.
  static constexpr uint64_t kDefaultCallRecordCap = uint64_t{1} << 20;
  uint64_t call_record_cap = kDefaultCallRecordCap;
  // Calls counted but not kept since the cap was reached, per operation.
  uint64_t calls_not_recorded() const { return calls_not_recorded_; }
  const std::map<std::pair<uint32_t, uint32_t>, uint64_t> &unrecorded_calls() const { return unrecorded_; }
  // Takes over the counts of a forked boot, which began with this board's.
  void set_unrecorded_calls(std::map<std::pair<uint32_t, uint32_t>, uint64_t> counts);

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
  // The files the loaded profile reads (board.json, images, TPM state), as
  // their paths were resolved.
  std::vector<std::string> input_files;
  // The DDR layout's count as reported (the ranges written stay at most 8);
  // unset: the number of DDR ranges.
  std::optional<uint64_t> ddr_reported_count;
  // Called with the hand-off record before the run ends (the record's layout
  // belongs to the hand-off code).
  std::function<void(const BootLinuxParams *)> on_handoff_fdt;
  std::function<void(const BootLinuxAcpiParams *)> on_handoff_acpi;
  // The last hand-off of the run (carried back from a forked boot too).
  std::optional<HandOffCapture> handoff;
  // When set, a hand-off writes kernel.bin, initrd.bin and dtb.bin into this
  // directory straight from DDR, and the capture holds no copy of kernel
  // and initrd (tens of MiB that would pass through the simulator's memory).
  std::string handoff_files_dir;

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
  std::optional<int> enter(uint32_t group, uint32_t op, std::initializer_list<uint64_t> args, std::string text = {});
  void append_log(uint32_t kind, std::string text) { log_.push_back({kind, std::move(text)}); }
  // Called with each line the product saves to the firmware log, as it is
  // saved (lines a forked boot hands back are not passed again).
  std::function<void(const std::string &)> on_log_line;
  // Keeps the call, or counts it once the cap is reached.
  void record_call(CallRecord call);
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
  void count_unrecorded(uint32_t group, uint32_t op);

  SimUefi uefi_;
  VendorTable vendor_{};
  std::array<GroupOps, BS_GROUP_COUNT> ops_{};
  std::array<bool, BS_GROUP_COUNT> present_{};
  std::map<std::pair<uint32_t, uint32_t>, std::vector<Failure>> failures_;
  std::map<std::pair<uint32_t, uint32_t>, int64_t> stub_results_;
  std::vector<CallRecord> calls_;
  std::map<std::pair<uint32_t, uint32_t>, uint64_t> unrecorded_;
  uint64_t calls_not_recorded_ = 0;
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

}  // namespace sim

#endif
