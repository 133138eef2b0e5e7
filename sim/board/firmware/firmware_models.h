// State of the firmware's own services: configuration, heap, clock, timer
// events, the UEFI protocols the loader locates, and the log.
#ifndef TESSARIN_SIM_BOARD_FIRMWARE_FIRMWARE_MODELS_H
#define TESSARIN_SIM_BOARD_FIRMWARE_FIRMWARE_MODELS_H

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "uefi/uefi.h"

namespace sim {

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

struct LogLine {
  uint32_t kind;
  std::string text;
};

}  // namespace sim

#endif
