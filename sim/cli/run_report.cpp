// The files tessarin-sim writes after a boot, the outcome record and the
// reset code the loader left.
#include "sim/cli/run_report.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "sim/board/file_write.h"
#include "sim/cli/device_trace.h"
#include "sim/cli/handoff_report.h"

namespace simcli {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// The order counts: reset_code_of tests the first two in turn and uses the third as the fallback.
const char *const kResetKeys[] = {"early_reset_code", "early_reset_code1", "early_reset_code2"};
// The text stops right after "0x", so the code's digits begin where this prefix ends.
const char kBootFailedLine[] = "[ERROR] Boot OS failed, system will reboot(ret = 0x";

// These names serve both the writing in write_run_outputs and the paths listed by outcome_json,
// which keeps the two in step.
const char kEnvFile[] = "environment.txt";
const char kSecLogFile[] = "secure-log.txt";
const char kNorFile[] = "nor.bin";
const char kNandFile[] = "nand.bin";
const char kOutcomeFile[] = "outcome.json";
const char kDevicesFile[] = "devices.txt";
const char kTpmStateFile[] = "tpm-state.bin";

// Stable names for the outcome file.
const char *end_token(sim::RunEnd end) {
  switch (end) {
    case sim::RunEnd::kReturned:
      return "returned";
    case sim::RunEnd::kReset:
      return "reset";
    case sim::RunEnd::kHandOffFdt:
      return "handoff_fdt";
    case sim::RunEnd::kHandOffAcpi:
      return "handoff_acpi";
    case sim::RunEnd::kCrashed:
      return "crashed";
    case sim::RunEnd::kSimFailed:
      return "simulator_failed";
    case sim::RunEnd::kTimedOut:
      return "timed_out";
  }
  // Reached only by a value outside the enumerators; exit_status_for falls back to the crashed
  // status in the same way.
  return "crashed";
}

std::string joined(const std::vector<std::string> &parts) {
  std::string out;
  for (const auto &p : parts) out += p;
  return out;
}

bool write_file(const fs::path &path, const std::string &text, std::string *error) {
  return sim::write_file_bytes(path.string(), text.data(), text.size(), error);
}

bool save_image(const sim::FlashImage &image, const fs::path &path, std::string *error) {
  std::string why;
  if (!image.save(path.string(), &why)) {
    *error = path.string() + ": " + why;
    return false;
  }
  return true;
}

// The fixed length does not show how long the masked value is.
const char kMasked[] = "********";

// The FTP password stays on flash as it is, never in an output.
bool is_secret(const std::string &name) {
  // The whole name must match, case included. env_json and env_text both ask here, so the entries
  // of outcome.json and environment.txt mask the same names.
  return name == "ftplckword";
}

const char *copy_state(const EnvCopy &copy) {
  if (!copy.present) return "outside the NOR image";
  return copy.valid ? "good" : "bad checksum";
}

ordered_json env_json(const EnvState &env) {
  ordered_json j;
  j["main_copy"] = copy_state(env.main);
  j["back_copy"] = copy_state(env.back);
  ordered_json entries = ordered_json::array();
  // With no good copy the entries stay an empty array, not null; the two copy states above tell
  // why.
  if (const EnvCopy *copy = env.chosen()) {
    for (const auto &[name, value] : copy->entries)
      entries.push_back({{"name", name}, {"value", is_secret(name) ? kMasked : value}});
  }
  j["entries"] = entries;
  return j;
}

ordered_json sec_log_json(const SecLogState &log) {
  ordered_json j;
  j["configured"] = log.configured;
  j["on_nand"] = log.on_nand;
  ordered_json areas = ordered_json::array();
  // An area outside the image and one with a bad header both show as valid false here;
  // sec_log_text tells the two apart.
  for (const auto &area : log.areas) {
    ordered_json records = ordered_json::array();
    for (const auto &r : area.records) records.push_back({{"text", r.text}, {"crc_ok", r.crc_ok}});
    areas.push_back({{"offset", hex(area.offset)},
                     {"valid", area.present && area.magic_ok},
                     {"count", area.count},
                     {"records", records}});
  }
  j["areas"] = areas;
  return j;
}

// A value that does not apply is written as null, which is what a default-built ordered_json() is,
// instead of being left out. The top-level keys are therefore the same for every way a run can
// end.
ordered_json outcome_json(const RunReport &report) {
  const fs::path out(report.out_dir);
  ordered_json j;
  j["profile"] = report.profile_dir;
  j["end"] = end_token(report.outcome.end);
  j["exit_status"] = report.exit_status;
  // A board without a working reset returns after recording the code.
  if (report.outcome.end == sim::RunEnd::kReset || report.reset_code.code) {
    ordered_json reset;
    // The type is null when a code was logged but the run did not end in a reset; the code is null
    // when the board reset without a boot failure line in the log.
    reset["type"] =
        report.outcome.end == sim::RunEnd::kReset ? ordered_json(report.outcome.reset_type) : ordered_json();
    reset["code"] = report.reset_code.code ? ordered_json(hex(*report.reset_code.code)) : ordered_json();
    reset["code_key"] = report.reset_code.key.empty() ? ordered_json() : ordered_json(report.reset_code.key);
    j["reset"] = reset;
  } else {
    j["reset"] = nullptr;
  }
  j["returned_status"] =
      report.outcome.end == sim::RunEnd::kReturned ? ordered_json(hex(report.outcome.status)) : ordered_json();
  j["signal"] = report.outcome.end == sim::RunEnd::kCrashed ? ordered_json(report.outcome.signal) : ordered_json();
  j["failure"] = report.outcome.end == sim::RunEnd::kSimFailed ? ordered_json(report.outcome.failure) : ordered_json();
  j["timeout_seconds"] = report.timeout_seconds;
  j["handoff"] = report.handoff ? handoff_json(*report.handoff, out) : ordered_json();
  ordered_json saves = ordered_json::array();
  // Each save keeps its own inner array, so the grouping of the ranges by save survives in the
  // file.
  for (const auto &save : report.ddr_isolate_saves) {
    ordered_json ranges = ordered_json::array();
    for (const auto &r : save) ranges.push_back({{"base", hex(r.base)}, {"size", hex(r.size)}});
    saves.push_back(ranges);
  }
  j["ddr_isolate_saves"] = saves;
  // devices.txt stops at the cap; the calls after it were only counted. A
  // boot process that did not end normally handed back no count.
  const bool counted = report.outcome.end != sim::RunEnd::kCrashed && report.outcome.end != sim::RunEnd::kSimFailed &&
                       report.outcome.end != sim::RunEnd::kTimedOut;
  // An unknown count is null, since 0 would say that no call was dropped.
  j["call_records"] = {{"cap", sim::SimBoard::kDefaultCallRecordCap},
                       {"not_recorded", counted ? ordered_json(report.outcome.calls_not_recorded) : ordered_json()}};
  ordered_json tpm;
  tpm["pcr13_sha256"] = report.outcome.tpm_pcr13 ? ordered_json(hex_bytes(*report.outcome.tpm_pcr13)) : ordered_json();
  // The path appears under the same condition under which write_run_outputs writes the file.
  tpm["state"] = report.tpm_state.empty() ? ordered_json() : ordered_json((out / kTpmStateFile).string());
  j["tpm"] = tpm;
  j["files"] = {
      {"console", (out / kConsoleFile).string()}, {"firmware_log", (out / kLogFile).string()},
      {"environment", (out / kEnvFile).string()}, {"secure_log", (out / kSecLogFile).string()},
      {"nor_image", (out / kNorFile).string()},   {"nand_image", (out / kNandFile).string()},
      {"outcome", (out / kOutcomeFile).string()}, {"devices", (out / kDevicesFile).string()},
  };
  j["environment"] = env_json(report.env_after);
  j["secure_log"] = sec_log_json(report.sec_log);
  const sim::HeapStats &heap = report.outcome.heap;
  j["heap"] = {{"live_blocks", heap.live_blocks}, {"live_bytes", heap.live_bytes}, {"peak_bytes", heap.peak_bytes},
               {"allocations", heap.allocations}, {"frees", heap.frees},           {"bad_frees", heap.bad_frees}};
  return j;
}

// The value the loader reads for key, or with `last` the entry it appended
// when it set the key.
const std::string *env_value(const EnvState &env, const char *key, bool last = false) {
  // Without a good copy the result is null, which env_loader_number turns into 0, the same as for
  // an absent key. A non-null result points into env and lives no longer than it.
  const EnvCopy *copy = env.chosen();
  return copy == nullptr ? nullptr : env_loader_value(*copy, key, last);
}

}  // namespace

// Lower case without leading zeros, as in 0x1f. reset_code_of compares this text with a log line
// and with environment values, so a change of format would make those matches fail.
std::string hex(uint64_t v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%" PRIx64, v);
  return buf;
}

// Lower-case hexadecimal digits, two per byte.
std::string hex_bytes(const sim::TpmDigest &bytes) {
  std::string out;
  char buf[3];
  for (uint8_t b : bytes) {
    // The padding keeps a byte such as 0x0a at two digits, so the 32 bytes of a digest give 64
    // characters.
    std::snprintf(buf, sizeof buf, "%02x", b);
    out += buf;
  }
  return out;
}

std::string env_text(const EnvState &env) {
  std::ostringstream out;
  out << "# main copy: " << copy_state(env.main) << "\n# back copy: " << copy_state(env.back) << "\n";
  const EnvCopy *copy = env.chosen();
  if (copy == nullptr) {
    out << "# no good copy: the loader rebuilds an empty environment at its next start\n";
    return out.str();
  }
  // Comparing addresses works because chosen() returns a pointer to one of the members of this
  // same env, not to a copy.
  out << "# entries of the " << (copy == &env.main ? "main" : "back") << " copy\n";
  for (const auto &[name, value] : copy->entries) out << name << "=" << (is_secret(name) ? kMasked : value) << "\n";
  return out.str();
}

std::string sec_log_text(const SecLogState &log) {
  std::ostringstream out;
  // Both early returns come before the areas are looked at, and the missing configuration is
  // reported ahead of the NAND case.
  if (!log.configured) return "# no secure log on this board (\"sb_log_area_addr\" does not give two areas)\n";
  if (log.on_nand) return "# secure log on NAND: this boot's records stay in the loader's memory\n";
  for (size_t i = 0; i < log.areas.size(); i++) {
    const SecLogArea &area = log.areas[i];
    // The number is the area's position in the list, so a skipped area does not shift the numbers
    // of those after it.
    out << "# area " << i << " at " << hex(area.offset) << ": ";
    if (!area.present) {
      out << "outside the NOR image\n";
      continue;
    }
    if (!area.magic_ok) {
      out << "no valid header\n";
      continue;
    }
    out << area.count << " records\n";
    for (const auto &record : area.records) {
      // A record with a bad checksum is marked and still printed.
      out << (record.crc_ok ? "" : "[bad crc] ") << record.text;
      // A newline is added only where the text lacks one, so each record ends its line. The test
      // for empty comes first because back() on an empty string is undefined.
      if (record.text.empty() || record.text.back() != '\n') out << "\n";
    }
  }
  return out.str();
}

int exit_status_for(sim::RunEnd end) {
  switch (end) {
    case sim::RunEnd::kHandOffFdt:
    case sim::RunEnd::kHandOffAcpi:
      return kExitHandOff;
    case sim::RunEnd::kReset:
      return kExitReset;
    case sim::RunEnd::kReturned:
      return kExitReturned;
    case sim::RunEnd::kCrashed:
      return kExitCrashed;
    case sim::RunEnd::kSimFailed:
      return kExitSimFailed;
    case sim::RunEnd::kTimedOut:
      return kExitTimedOut;
  }
  return kExitCrashed;
}

// Takes the code from the firmware log, then works out which environment key recorded it: the
// state before the boot tells which key was free, and the state after it confirms that the code is
// there. No failure line in the log leaves both code and key unset; a code with an empty key means
// that no key was found holding it.
ResetCodeInfo reset_code_of(const std::vector<std::string> &log, const EnvState &before, const EnvState &after) {
  ResetCodeInfo info;
  for (const auto &line : log) {
    // rfind with position 0 tries only the start of the line, so the same words further in do not
    // count.
    if (line.rfind(kBootFailedLine, 0) == 0) {
      // sizeof counts the closing NUL, hence the minus one. A prefix followed by "2f)" gives 0x2f,
      // as strtoul stops at the first character that is no hexadecimal digit. If several lines
      // match, the last one wins.
      info.code = static_cast<uint32_t>(std::strtoul(line.c_str() + sizeof kBootFailedLine - 1, nullptr, 16));
    }
  }
  // This asks whether a code was found, not whether it is nonzero: a logged code of 0 goes on to
  // the key search.
  if (!info.code) return info;
  // No key took the code, whatever an earlier boot left in them.
  const std::string record_failed = "[ERROR] Reboot record " + hex(*info.code) + " failed\r\n";
  for (const auto &line : log) {
    // The whole log entry must be equal, line ending included.
    if (line == record_failed) return info;
  }
  // The loader's own choice: the first key that read as 0 at the end of the
  // boot, else the last; it falls back to the last when the write failed.
  const char *chosen = kResetKeys[2];
  for (const char *key : {kResetKeys[0], kResetKeys[1]}) {
    // The state before the boot is read because afterwards the chosen key may already hold the new
    // code and would no longer look free. With "0x5" in early_reset_code and no early_reset_code1,
    // the second key is chosen.
    if (env_loader_number(env_value(before, key)) == 0) {
      chosen = key;
      break;
    }
  }
  // The loader leaves an entry that already holds the text as it is and
  // otherwise appends the new one at the end.
  const std::string text = hex(*info.code);
  // The fallback key is tried second, so a code found under the chosen key takes precedence. When
  // the chosen key is the fallback itself, the second pass repeats the first with the same result.
  for (const char *key : {chosen, kResetKeys[2]}) {
    // A key can occur more than once in a copy. With an old "0x0" first and a newly appended
    // "0x2f", only the lookup of the last entry finds the code 0x2f.
    const std::string *first = env_value(after, key), *appended = env_value(after, key, true);
    if ((first != nullptr && *first == text) || (appended != nullptr && *appended == text)) {
      info.key = key;
      break;
    }
  }
  return info;
}

bool write_run_outputs(const RunReport &report, sim::SimBoard &board, std::string *error) {
  const fs::path out(report.out_dir);
  // The directory comes first, as every file below is created inside it.
  if (!sim::make_output_dir(report.out_dir, error)) return false;
  // Texts read back from flash may hold any bytes: they are written with
  // U+FFFD in place of what is not UTF-8 rather than stop the outcome file.
  const bool transcripts =
      report.transcripts_streamed || (write_file(out / kConsoleFile, joined(report.outcome.console), error) &&
                                      write_file(out / kLogFile, joined(report.outcome.log), error));
  // The chain stops at the first failure, so the error text belongs to that step and later files
  // are not attempted. outcome.json goes last: this call writes it only once the other outputs
  // have succeeded. Streamed transcripts count as done, because they were written during the boot.
  return transcripts && write_file(out / kEnvFile, env_text(report.env_after), error) &&
         write_file(out / kSecLogFile, sec_log_text(report.sec_log), error) &&
         write_file(out / kDevicesFile, device_trace_text(board.calls()), error) &&
         save_image(board.nor().image, out / kNorFile, error) &&
         save_image(board.nand().image, out / kNandFile, error) &&
         (!report.handoff || write_handoff_files(*report.handoff, out, error)) &&
         (report.tpm_state.empty() ||
          write_file(out / kTpmStateFile, std::string(report.tpm_state.begin(), report.tpm_state.end()), error)) &&
         write_file(out / kOutcomeFile,
                    outcome_json(report).dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n", error);
}

}  // namespace simcli
