// What the loader handed to the boot service, decoded for the outputs: the
// record's fields, the files and command line it points at, and the memory
// node of the handed-over device tree read with libfdt.
#ifndef TESSARIN_SIM_CLI_HANDOFF_REPORT_H
#define TESSARIN_SIM_CLI_HANDOFF_REPORT_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/board/sim_board.h"

namespace simcli {

struct MemRange {
  uint64_t base;
  uint64_t size;
};

// The "reg" of the tree's first node whose "device_type" is "memory", with
// the cell counts the root declares; false when the tree or node is not there.
bool dtb_memory_ranges(const std::vector<uint8_t> &dtb, std::vector<MemRange> *ranges, std::string *compatible);

// Writes kernel.bin, initrd.bin, dtb.bin and cmdline.txt into out.
bool write_handoff_files(const sim::HandOffCapture &h, const std::filesystem::path &out, std::string *error);

// outcome.json's "handoff" object (file paths relative to out).
nlohmann::ordered_json handoff_json(const sim::HandOffCapture &h, const std::filesystem::path &out);

// The record as the terminal summary prints it.
std::string handoff_summary(const sim::HandOffCapture &h);

}  // namespace simcli

#endif
