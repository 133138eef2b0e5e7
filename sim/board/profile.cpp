// Board profile: a JSON file that sets up the models (format in sim/README.md).
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "sim/board/names.h"
#include "sim/board/net_ext4.h"
#include "sim/board/sim_board.h"

namespace sim {
namespace {

using nlohmann::json;

constexpr uint64_t kMaxFlashSize = 1ull << 32;

// Numbers may be written as JSON numbers or as texts ("0x8000", "4096").
bool to_number(const json &v, uint64_t *out) {
  if (v.is_number_unsigned() || (v.is_number_integer() && v.get<int64_t>() >= 0)) {
    *out = v.get<uint64_t>();
    return true;
  }
  if (v.is_string()) {
    const std::string s = v.get<std::string>();
    if (s.empty()) return false;
    size_t used = 0;
    try {
      *out = std::stoull(s, &used, 0);
    } catch (...) {
      return false;
    }
    return used == s.size();
  }
  return false;
}

bool profile_error(std::string *error, const std::string &what) {
  if (error) *error = what;
  return false;
}

bool load_flash(const json &spec, const std::string &base_dir, FlashImage *image, const char *which,
                std::string *error) {
  uint64_t size = image->bytes.size();
  if (spec.contains("size") && !to_number(spec["size"], &size)) return profile_error(error, std::string(which) + ".size");
  // The image is held in memory whole; a board's flash is far smaller.
  if (size > kMaxFlashSize) return profile_error(error, std::string(which) + ".size: larger than 4 GiB");
  if (spec.contains("image")) {
    std::string path = spec["image"].get<std::string>();
    if (!path.empty() && path[0] != '/') path = base_dir + "/" + path;
    if (!image->load(path, error)) return false;
    // A short image is the start of an erased device.
    if (image->bytes.size() < size) image->bytes.resize(size, 0xFF);
  } else {
    image->resize(size);
  }
  return true;
}

bool load_pcf(const json &pcf, PcfModel *model, std::string *error) {
  for (auto it = pcf.begin(); it != pcf.end(); ++it) {
    const std::string &key = it.key();
    const json &v = it.value();
    uint64_t n = 0;
    if (v.is_string()) {
      model->strings[key] = v.get<std::string>();
    } else if (v.is_array()) {
      std::vector<uint64_t> values;
      for (const auto &e : v) {
        if (!to_number(e, &n)) return profile_error(error, "pcf." + key + ": array of numbers expected");
        values.push_back(n);
      }
      model->arrays[key] = values;
    } else if (v.is_object() && v.contains("number")) {
      if (!to_number(v["number"], &n)) return profile_error(error, "pcf." + key + ": bad number");
      model->numbers[key] = n;
    } else if (to_number(v, &n)) {
      model->numbers[key] = n;
    } else {
      return profile_error(error, "pcf." + key + ": number, text or array expected");
    }
  }
  return true;
}

bool load_u32(const json &doc, const char *key, uint32_t *out, std::string *error) {
  if (!doc.contains(key)) return true;
  uint64_t n = 0;
  if (!to_number(doc[key], &n) || n > UINT32_MAX) return profile_error(error, std::string(key) + ": bad number");
  *out = static_cast<uint32_t>(n);
  return true;
}

}  // namespace

// Relative paths inside the profile are taken from the profile's own directory: "boards/a.json"
// gives "boards", and a bare "a.json" gives ".".
bool SimBoard::load_profile(const std::string &path, std::string *error) {
  std::ifstream in(path);
  if (!in) return profile_error(error, "cannot open profile " + path);
  std::stringstream text;
  text << in.rdbuf();
  size_t slash = path.find_last_of('/');
  return load_profile_text(text.str(), slash == std::string::npos ? "." : path.substr(0, slash), error);
}

bool SimBoard::load_profile_text(const std::string &json_text, const std::string &base_dir, std::string *error) {
  json doc = json::parse(json_text, nullptr, false, true);
  if (doc.is_discarded() || !doc.is_object()) return profile_error(error, "profile is not a JSON object");
  // Sections of the wrong kind are named here, before anything walks them.
  static const struct {
    const char *key;
    bool object;
  } kSections[] = {{"nor", true},         {"nand", true},      {"pcf", true},  {"clock", true},
                   {"ext4", true},        {"net", true},       {"cpld", true},       {"ddr", false}, {"omit_groups", false},
                   {"omit_ops", false},   {"fail", false},
                   {"ddr_isolate_protocol", true}, {"esbc_hash", true}};
  for (const auto &section : kSections) {
    if (!doc.contains(section.key)) continue;
    const json &v = doc[section.key];
    if (section.object ? !v.is_object() : !v.is_array())
      return profile_error(error, std::string(section.key) + (section.object ? ": object expected" : ": array expected"));
  }
  try {
    if (doc.contains("nor") && !load_flash(doc["nor"], base_dir, &nor_.image, "nor", error)) return false;
    if (doc.contains("nand") && !load_flash(doc["nand"], base_dir, &nand_.image, "nand", error)) return false;
    if (doc.contains("pcf") && !load_pcf(doc["pcf"], &pcf_, error)) return false;
    if (doc.contains("clock")) {
      const json &c = doc["clock"];
      if (c.contains("counter_freq") && !to_number(c["counter_freq"], &clock_.counter_freq))
        return profile_error(error, "clock.counter_freq");
      if (c.contains("start_us") && !to_number(c["start_us"], &clock_.now_us)) return profile_error(error, "clock.start_us");
    }
    if (doc.contains("cpld")) {
      const json &c = doc["cpld"];
      if (c.contains("base") && !to_number(c["base"], &cpld_.base)) return profile_error(error, "cpld.base");
      if (c.contains("size") && !to_number(c["size"], &cpld_.size)) return profile_error(error, "cpld.size");
    }
    if (!load_u32(doc, "boot_area", &boot_area, error) || !load_u32(doc, "board_is_secure", &board_is_secure, error) ||
        !load_u32(doc, "tpm_exist", &tpm_exist, error))
      return false;
    if (doc.contains("reset_cause")) reset_cause = doc["reset_cause"].get<int>();
    if (doc.contains("rng_seed") && !to_number(doc["rng_seed"], &rng_state)) return profile_error(error, "rng_seed");
    if (doc.contains("ddr")) {
      std::vector<DdrRange> ranges;
      for (const auto &r : doc["ddr"]) {
        DdrRange d{};
        if (!r.is_object() || !r.contains("base") || !r.contains("size") || !to_number(r.at("base"), &d.base) ||
            !to_number(r.at("size"), &d.size))
          return profile_error(error, "ddr: base and size");
        ranges.push_back(d);
      }
      if (!map_ddr(ranges)) return profile_error(error, "ddr: cannot map the ranges");
    }
    for (const auto &g : doc.value("omit_groups", json::array())) {
      auto group = group_by_name(g.get<std::string>());
      if (!group) return profile_error(error, "omit_groups: unknown group " + g.get<std::string>());
      remove_group(*group);
    }
    for (const auto &o : doc.value("omit_ops", json::array())) {
      auto op = op_by_name(o.get<std::string>());
      if (!op) return profile_error(error, "omit_ops: unknown operation " + o.get<std::string>());
      remove_op(op->first, op->second);
    }
    for (const auto &f : doc.value("fail", json::array())) {
      auto op = op_by_name(f.value("op", std::string()));
      if (!op) return profile_error(error, "fail: unknown operation " + f.value("op", std::string()));
      uint64_t skip = 0, times = UINT64_MAX;
      if (f.contains("skip") && !to_number(f["skip"], &skip)) return profile_error(error, "fail.skip");
      if (f.contains("times") && !to_number(f["times"], &times)) return profile_error(error, "fail.times");
      fail(op->first, op->second, f.value("code", -1), skip, times);
    }
    if (doc.contains("ddr_isolate_protocol")) {
      const json &d = doc["ddr_isolate_protocol"];
      if (d.contains("installed")) ddr_isolate_protocol_.installed = d["installed"].get<bool>();
      if (d.contains("result")) ddr_isolate_protocol_.result = d["result"].get<int>();
    }
    if (doc.contains("esbc_hash")) {
      const json &e = doc["esbc_hash"];
      esbc_hash_protocol_.installed = e.value("installed", true);
      esbc_hash_protocol_.texts[0] = e.value("esbc", std::string());
      esbc_hash_protocol_.texts[1] = e.value("bios", std::string());
      if (e.contains("status")) {
        const json &st = e["status"];
        if (!st.is_array() || st.size() != 2 || !to_number(st[0], &esbc_hash_protocol_.status[0]) ||
            !to_number(st[1], &esbc_hash_protocol_.status[1]))
          return profile_error(error, "esbc_hash.status: two numbers");
      }
    }
    publish_protocols();
    if (doc.contains("heap_fail_nth")) {
      uint64_t nth = 0;
      if (!to_number(doc["heap_fail_nth"], &nth)) return profile_error(error, "heap_fail_nth");
      heap_.fail_allocation(nth);
    }
    if (!load_net_ext4_profile(doc.dump(), base_dir, error)) return false;
  } catch (const json::exception &e) {
    return profile_error(error, std::string("profile: ") + e.what());
  }
  return true;
}

}  // namespace sim
