#include "sim/board/profile/profile_keys.h"

#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>

#include "tools/common/strict_number.h"

namespace sim {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

enum class Kind {
  kNumber,  // an integer in [min, max]
  kText,
  kPath,          // an image file inside the profile directory
  kSection,       // an object whose keys are the rows of the section of this name
  kSectionList,   // an array of such objects; their rows are under "<name>[]"
  kTextList,      // an array of texts
  kBool,          // true or false
  kNumberOrNull,  // a number in [min, max], or null
  kNumberList,    // an array of numbers in [min, max]; exactly width of them when width is set
  kNumberRows,    // an array of arrays of width numbers in [min, max]
  kPcf,           // configuration keys: text, number, array of numbers or {"number": ...}
  kPartitions,    // partition number -> image path
  kPortTable,     // port number -> number
};

struct Key {
  const char *section;  // "" for the top level
  const char *name;
  Kind kind;
  int64_t min = 0;
  uint64_t max = UINT64_MAX;
  bool required = false;
  size_t width = 0;
};

// The flash images are held in host memory whole.
constexpr uint64_t kMaxFlashSize = 1ull << 32;

const Key kKeys[] = {
    {"", "nor", Kind::kSection},
    {"", "nand", Kind::kSection},
    {"", "pcf", Kind::kPcf},
    {"", "clock", Kind::kSection},
    {"", "cpld", Kind::kSection},
    {"", "ext4", Kind::kSection},
    {"", "net", Kind::kSection},
    {"", "boot_area", Kind::kNumber, 0, UINT32_MAX},
    {"", "board_is_secure", Kind::kNumber, 0, UINT32_MAX},
    {"", "tpm_exist", Kind::kNumber, 0, UINT32_MAX},
    {"", "reset_cause", Kind::kNumber, INT32_MIN, INT32_MAX},
    {"", "rng_seed", Kind::kNumber},
    {"", "ddr", Kind::kSectionList},
    {"", "omit_groups", Kind::kTextList},
    {"", "omit_ops", Kind::kTextList},
    {"", "fail", Kind::kSectionList},
    {"", "heap_fail_nth", Kind::kNumber},
    {"", "fire_timers_on_delay", Kind::kBool},
    {"", "tpm", Kind::kSection},
    {"", "tpm_state", Kind::kPath},
    {"", "ddr_isolate_protocol", Kind::kSection},
    {"", "esbc_hash", Kind::kSection},
    {"", "gpio", Kind::kSection},
    {"", "mdio", Kind::kSection},
    {"", "i2c", Kind::kSection},
    {"", "cpu_test", Kind::kSection},
    {"", "ddr_isolate", Kind::kSection},

    {"nor", "size", Kind::kNumber, 1, kMaxFlashSize},
    {"nor", "image", Kind::kPath},
    {"nand", "size", Kind::kNumber, 1, kMaxFlashSize},
    {"nand", "image", Kind::kPath},

    {"clock", "counter_freq", Kind::kNumber},
    {"clock", "start_us", Kind::kNumber},

    {"cpld", "base", Kind::kNumber},
    {"cpld", "size", Kind::kNumber, 1, kMaxFlashSize},

    {"ext4", "partitions", Kind::kPartitions},

    {"net", "tftp_port", Kind::kNumber, 0, 65535},
    {"net", "ftp_port", Kind::kNumber, 0, 65535},

    {"ddr[]", "base", Kind::kNumber, 0, UINT64_MAX, true},
    {"ddr[]", "size", Kind::kNumber, 1, UINT64_MAX, true},

    {"fail[]", "op", Kind::kText, 0, 0, true},
    {"fail[]", "code", Kind::kNumber, INT32_MIN, INT32_MAX},
    {"fail[]", "skip", Kind::kNumber},
    {"fail[]", "times", Kind::kNumber},

    {"tpm", "spi_bus", Kind::kNumber, 0, UINT32_MAX},
    {"tpm", "spi_cs", Kind::kNumber, 0, UINT32_MAX},
    {"tpm", "vendor_id", Kind::kNumber, 0, 0xFFFF},
    {"tpm", "device_id", Kind::kNumber, 0, 0xFFFF},
    {"tpm", "wait_states", Kind::kNumber, 0, UINT32_MAX},
    {"tpm", "never_ready", Kind::kBool},
    {"tpm", "busy_locality", Kind::kSection},
    {"tpm", "response_size", Kind::kSection},
    {"busy_locality", "locality", Kind::kNumber, 0, 4, true},
    {"busy_locality", "value", Kind::kNumber, 0, 0xFF},
    {"busy_locality", "reads", Kind::kNumber},
    {"response_size", "size", Kind::kNumber, 0, UINT32_MAX, true},
    {"response_size", "times", Kind::kNumber},

    {"ddr_isolate_protocol", "installed", Kind::kBool},
    {"ddr_isolate_protocol", "result", Kind::kNumber, INT32_MIN, INT32_MAX},

    {"esbc_hash", "installed", Kind::kBool},
    {"esbc_hash", "esbc", Kind::kText},
    {"esbc_hash", "bios", Kind::kText},
    {"esbc_hash", "status", Kind::kNumberList, 0, UINT64_MAX, false, 2},

    {"gpio", "controllers", Kind::kNumber, 0, UINT32_MAX},
    {"gpio", "pins_per_controller", Kind::kNumber},

    {"mdio", "phys", Kind::kSectionList},
    {"mdio", "mac_interface", Kind::kPortTable, 0, UINT32_MAX},
    {"phys[]", "bus", Kind::kNumber, 0, UINT32_MAX},
    {"phys[]", "addr", Kind::kNumber, 0, 31},
    {"phys[]", "chip", Kind::kText, 0, 0, true},
    {"phys[]", "link_after_reads", Kind::kNumberOrNull},
    {"phys[]", "an_complete_after_reads", Kind::kNumberOrNull},
    {"phys[]", "reset_reads", Kind::kNumberOrNull},
    {"phys[]", "an_ability", Kind::kBool},
    // [page or space, register 0-31, value]
    {"phys[]", "regs", Kind::kNumberRows, 0, 0xFFFF, false, 3},
    // [extended register, value]
    {"phys[]", "ext_regs", Kind::kNumberRows, 0, 0xFFFF, false, 2},

    {"i2c", "expanders", Kind::kSectionList},
    {"expanders[]", "bus", Kind::kNumber, 0, UINT32_MAX},
    {"expanders[]", "chip", Kind::kNumber, 0, UINT32_MAX},
    {"expanders[]", "registers", Kind::kNumberList, 0, 0xFF},

    {"cpu_test", "failing_cores", Kind::kNumberList, 0, UINT32_MAX},
    {"cpu_test", "erroring_cores", Kind::kNumberList, 0, UINT32_MAX},

    {"ddr_isolate", "error_addresses", Kind::kNumberList},
    {"ddr_isolate", "bad_addresses", Kind::kNumberList},
    {"ddr_isolate", "reported_count", Kind::kNumber, 0, UINT32_MAX},
};

std::string dec(int64_t v) {
  return std::to_string(v);
}

std::string hex(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%" PRIx64, v);
  return buf;
}

const char *kind_name(const json &v) {
  if (v.is_object()) return "an object";
  if (v.is_array()) return "an array";
  if (v.is_string()) return "a text";
  if (v.is_boolean()) return "true or false";
  if (v.is_null()) return "null";
  return "a number";
}

std::string known_keys(const std::string &section) {
  std::string names;
  for (const Key &k : kKeys) {
    if (section != k.section) continue;
    names += names.empty() ? "" : ", ";
    names += k.name;
  }
  return names;
}

bool check_section(const std::string &section, const std::string &prefix, const json &obj, const std::string &base_dir,
                   std::string *error);

bool check_pcf_value(const std::string &where, const json &v, std::string *error) {
  if (v.is_string()) return true;
  if (v.is_array()) {
    for (size_t i = 0; i < v.size(); ++i) {
      if (!check_profile_number(where + "[" + std::to_string(i) + "]", v[i], 0, UINT64_MAX, error)) return false;
    }
    return true;
  }
  if (v.is_object()) {
    if (v.size() != 1 || !v.contains("number"))
      return profile_error(error, where + ": an object holds only \"number\"");
    return check_profile_number(where + ".number", v["number"], 0, UINT64_MAX, error);
  }
  if (v.is_number()) return check_profile_number(where, v, 0, UINT64_MAX, error);
  return profile_error(error, where + ": number, text, array or {\"number\": ...} expected");
}

bool check_value(const Key &key, const std::string &where, const json &v, const std::string &base_dir,
                 std::string *error) {
  switch (key.kind) {
    case Kind::kNumber:
      return check_profile_number(where, v, key.min, key.max, error);
    case Kind::kText:
      if (!v.is_string()) return profile_error(error, where + ": a text expected, not " + kind_name(v));
      return true;
    case Kind::kPath: {
      std::string resolved;
      return check_profile_path(where, v, base_dir, &resolved, error);
    }
    case Kind::kSection:
      if (!v.is_object()) return profile_error(error, where + ": object expected, not " + kind_name(v));
      return check_section(key.name, where + ".", v, base_dir, error);
    case Kind::kSectionList: {
      if (!v.is_array()) return profile_error(error, where + ": array expected, not " + kind_name(v));
      const std::string rows = std::string(key.name) + "[]";
      for (size_t i = 0; i < v.size(); ++i) {
        const std::string item = where + "[" + std::to_string(i) + "]";
        if (!v[i].is_object()) return profile_error(error, item + ": object expected, not " + kind_name(v[i]));
        if (!check_section(rows, item + ".", v[i], base_dir, error)) return false;
      }
      return true;
    }
    case Kind::kTextList:
      if (!v.is_array()) return profile_error(error, where + ": array expected, not " + kind_name(v));
      for (size_t i = 0; i < v.size(); ++i) {
        if (!v[i].is_string())
          return profile_error(error, where + "[" + std::to_string(i) + "]: a text expected, not " + kind_name(v[i]));
      }
      return true;
    case Kind::kBool:
      if (!v.is_boolean()) return profile_error(error, where + ": true or false expected, not " + kind_name(v));
      return true;
    case Kind::kNumberOrNull:
      return v.is_null() || check_profile_number(where, v, key.min, key.max, error);
    case Kind::kNumberList:
      if (!v.is_array()) return profile_error(error, where + ": array expected, not " + kind_name(v));
      if (key.width != 0 && v.size() != key.width)
        return profile_error(
            error, where + ": " + std::to_string(key.width) + " numbers expected, not " + std::to_string(v.size()));
      for (size_t i = 0; i < v.size(); ++i) {
        if (!check_profile_number(where + "[" + std::to_string(i) + "]", v[i], key.min, key.max, error)) return false;
      }
      return true;
    case Kind::kNumberRows:
      if (!v.is_array()) return profile_error(error, where + ": array expected, not " + kind_name(v));
      for (size_t i = 0; i < v.size(); ++i) {
        const std::string row = where + "[" + std::to_string(i) + "]";
        if (!v[i].is_array() || v[i].size() != key.width)
          return profile_error(error, row + ": an array of " + std::to_string(key.width) + " numbers expected");
        for (size_t k = 0; k < key.width; ++k) {
          if (!check_profile_number(row + "[" + std::to_string(k) + "]", v[i][k], key.min, key.max, error))
            return false;
        }
      }
      return true;
    case Kind::kPcf:
      if (!v.is_object()) return profile_error(error, where + ": object expected, not " + kind_name(v));
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!check_pcf_value(where + "." + it.key(), it.value(), error)) return false;
      }
      return true;
    case Kind::kPartitions:
      if (!v.is_object()) return profile_error(error, where + ": object expected, not " + kind_name(v));
      for (auto it = v.begin(); it != v.end(); ++it) {
        // At most 9 digits: the number must fit a partition number (u32).
        const std::string &number = it.key();
        if (number.empty() || number.size() > 9 || number.find_first_not_of("0123456789") != std::string::npos)
          return profile_error(error, where + ": \"" + number + "\" is not a partition number");
        std::string resolved;
        if (!check_profile_path(where + "." + number, it.value(), base_dir, &resolved, error)) return false;
      }
      return true;
    case Kind::kPortTable:
      if (!v.is_object()) return profile_error(error, where + ": object expected, not " + kind_name(v));
      for (auto it = v.begin(); it != v.end(); ++it) {
        // Port numbers are the object's names: written as the profile's numbers are.
        const std::string at = where + "." + it.key();
        if (!check_profile_number(at + " (the port)", json(it.key()), 0, UINT32_MAX, error) ||
            !check_profile_number(at, it.value(), key.min, key.max, error))
          return false;
      }
      return true;
  }
  return false;
}

bool check_section(const std::string &section, const std::string &prefix, const json &obj, const std::string &base_dir,
                   std::string *error) {
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    const Key *key = nullptr;
    for (const Key &k : kKeys) {
      if (section == k.section && it.key() == k.name) key = &k;
    }
    if (key == nullptr)
      return profile_error(error, prefix + it.key() + ": unknown key (known here: " + known_keys(section) + ")");
    if (!check_value(*key, prefix + it.key(), it.value(), base_dir, error)) return false;
  }
  for (const Key &k : kKeys) {
    if (section == k.section && k.required && !obj.contains(k.name))
      return profile_error(error, prefix + k.name + ": missing");
  }
  return true;
}

}  // namespace

bool profile_error(std::string *error, const std::string &what) {
  if (error) *error = what;
  return false;
}

bool check_profile(const json &doc, const std::string &base_dir, std::string *error) {
  if (!doc.is_object()) return profile_error(error, "profile is not a JSON object");
  return check_section("", "", doc, base_dir, error);
}

bool check_profile_number(const std::string &where, const json &v, int64_t min, uint64_t max, std::string *error) {
  hostnum::ParsedNumber n;
  if (v.is_number_unsigned()) {
    n.magnitude = v.get<uint64_t>();
  } else if (v.is_number_integer()) {
    const int64_t s = v.get<int64_t>();
    n.negative = s < 0;
    n.magnitude = n.negative ? 0 - static_cast<uint64_t>(s) : static_cast<uint64_t>(s);
  } else if (v.is_number_float()) {
    return profile_error(error, where + ": " + v.dump() + " is not an integer");
  } else if (v.is_string()) {
    const std::string text = v.get<std::string>();
    switch (hostnum::parse_strict_number(text, min < 0, &n)) {
      case hostnum::NumberError::kNone:
        break;
      case hostnum::NumberError::kSyntax:
        if (min >= 0 && !text.empty() && text[0] == '-')
          return profile_error(error, where + ": \"" + text + "\" is negative");
        return profile_error(error, where + ": \"" + text + "\" is not a decimal or 0x hexadecimal number");
      case hostnum::NumberError::kTooLarge:
        return profile_error(error, where + ": \"" + text + "\" does not fit in 64 bits");
    }
  } else {
    return profile_error(error, where + ": a number expected, not " + kind_name(v));
  }
  // Appended piece by piece: g++ 12 -O3 warns (-Wrestrict) on "\"" + string.
  std::string shown;
  if (v.is_string()) {
    shown += '"';
    shown += v.get_ref<const std::string &>();
    shown += '"';
  } else {
    shown = v.dump();
  }
  if (n.negative) {
    if (min >= 0) return profile_error(error, where + ": " + shown + " is negative");
    if (n.magnitude > 0 - static_cast<uint64_t>(min))
      return profile_error(error, where + ": " + shown + " is below the smallest allowed, " + dec(min));
    return true;
  }
  if (min > 0 && n.magnitude < static_cast<uint64_t>(min))
    return profile_error(error, where + ": " + shown + " is below the smallest allowed, " + dec(min));
  if (n.magnitude > max)
    return profile_error(error, where + ": " + shown + " is above the largest allowed, " + hex(max));
  return true;
}

uint64_t profile_u64(const json &v) {
  if (v.is_string()) {
    hostnum::ParsedNumber n;
    (void)hostnum::parse_strict_number(v.get<std::string>(), true, &n);
    return n.negative ? 0 - n.magnitude : n.magnitude;
  }
  return v.is_number_unsigned() ? v.get<uint64_t>() : static_cast<uint64_t>(v.get<int64_t>());
}

int64_t profile_i64(const json &v) {
  return static_cast<int64_t>(profile_u64(v));
}

bool check_profile_path(const std::string &where, const json &v, const std::string &base_dir, std::string *resolved,
                        std::string *error) {
  if (!v.is_string()) return profile_error(error, where + ": a path (text) expected, not " + kind_name(v));
  const std::string text = v.get<std::string>();
  if (text.empty()) return profile_error(error, where + ": empty path");
  const fs::path full = fs::path(text).is_absolute() ? fs::path(text) : fs::path(base_dir) / text;
  std::error_code ec;
  const fs::path dir = fs::weakly_canonical(fs::absolute(base_dir, ec), ec);
  const fs::path target = fs::weakly_canonical(fs::absolute(full, ec), ec);
  if (ec) return profile_error(error, where + ": " + text + ": " + ec.message());
  const fs::path rel = target.lexically_relative(dir);
  if (rel.empty() || *rel.begin() == "..")
    return profile_error(error, where + ": " + text + " is outside the profile directory " + dir.string());
  struct stat st;
  if (stat(target.c_str(), &st) != 0) return profile_error(error, where + ": " + text + ": no such file");
  if (!S_ISREG(st.st_mode)) return profile_error(error, where + ": " + text + " is not a regular file");
  *resolved = full.string();
  return true;
}

}  // namespace sim
