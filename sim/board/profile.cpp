// Board profile: a JSON file that sets up the models (format and defaults in
// sim/README.md). profile_keys.cpp checks the document whole first; what is
// applied here is known to be well formed.
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "sim/board/names.h"
#include "sim/board/net_ext4.h"
#include "sim/board/profile_keys.h"
#include "sim/board/sim_board.h"

namespace sim {
namespace {

using nlohmann::json;

bool profile_error(std::string *error, const std::string &what) {
  if (error) *error = what;
  return false;
}

bool load_flash(const json &spec, const std::string &base_dir, FlashImage *image, const std::string &which,
                std::string *error) {
  const uint64_t size = spec.contains("size") ? profile_u64(spec["size"]) : image->bytes.size();
  if (!spec.contains("image")) {
    image->resize(size);
    return true;
  }
  std::string path, why;
  if (!check_profile_path(which + ".image", spec["image"], base_dir, &path, error)) return false;
  if (!image->load(path, size, &why)) return profile_error(error, which + ".image: " + why);
  return true;
}

bool load_pcf(const json &pcf, PcfModel *model, std::string *error) {
  for (auto it = pcf.begin(); it != pcf.end(); ++it) {
    const std::string where = "pcf." + it.key();
    const json &v = it.value();
    if (v.is_string()) {
      model->strings[it.key()] = v.get<std::string>();
    } else if (v.is_array()) {
      std::vector<uint64_t> values;
      for (size_t i = 0; i < v.size(); ++i) {
        if (!check_profile_number(where + "[" + std::to_string(i) + "]", v[i], 0, UINT64_MAX, error)) return false;
        values.push_back(profile_u64(v[i]));
      }
      model->arrays[it.key()] = values;
    } else if (v.is_object()) {
      if (v.size() != 1 || !v.contains("number"))
        return profile_error(error, where + ": an object holds only \"number\"");
      if (!check_profile_number(where + ".number", v["number"], 0, UINT64_MAX, error)) return false;
      model->numbers[it.key()] = profile_u64(v["number"]);
    } else if (v.is_number()) {
      if (!check_profile_number(where, v, 0, UINT64_MAX, error)) return false;
      model->numbers[it.key()] = profile_u64(v);
    } else {
      return profile_error(error, where + ": number, text, array or {\"number\": ...} expected");
    }
  }
  return true;
}

void set_u32(const json &doc, const char *key, uint32_t *out) {
  if (doc.contains(key)) *out = static_cast<uint32_t>(profile_u64(doc[key]));
}

void set_u64(const json &doc, const char *key, uint64_t *out) {
  if (doc.contains(key)) *out = profile_u64(doc[key]);
}

}  // namespace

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
  if (!check_profile(doc, base_dir, error)) return false;
  try {
    if (doc.contains("nor") && !load_flash(doc["nor"], base_dir, &nor_.image, "nor", error)) return false;
    if (doc.contains("nand") && !load_flash(doc["nand"], base_dir, &nand_.image, "nand", error)) return false;
    if (doc.contains("pcf") && !load_pcf(doc["pcf"], &pcf_, error)) return false;
    if (doc.contains("clock")) {
      set_u64(doc["clock"], "counter_freq", &clock_.counter_freq);
      set_u64(doc["clock"], "start_us", &clock_.now_us);
    }
    if (doc.contains("cpld")) {
      set_u64(doc["cpld"], "base", &cpld_.base);
      set_u64(doc["cpld"], "size", &cpld_.size);
      if (cpld_.base > UINT64_MAX - cpld_.size) return profile_error(error, "cpld: base + size wraps past 2^64");
    }
    set_u32(doc, "boot_area", &boot_area);
    set_u32(doc, "board_is_secure", &board_is_secure);
    set_u32(doc, "tpm_exist", &tpm_exist);
    if (doc.contains("reset_cause")) reset_cause = static_cast<int>(profile_i64(doc["reset_cause"]));
    set_u64(doc, "rng_seed", &rng_state);
    if (doc.contains("ddr")) {
      std::vector<DdrRange> ranges;
      for (const auto &r : doc["ddr"]) ranges.push_back(DdrRange{profile_u64(r["base"]), profile_u64(r["size"])});
      std::string why;
      if (!map_ddr(ranges, &why)) return profile_error(error, why);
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
      auto op = op_by_name(f["op"].get<std::string>());
      if (!op) return profile_error(error, "fail: unknown operation " + f["op"].get<std::string>());
      uint64_t skip = 0, times = UINT64_MAX;
      set_u64(f, "skip", &skip);
      set_u64(f, "times", &times);
      fail(op->first, op->second, f.contains("code") ? static_cast<int>(profile_i64(f["code"])) : -1, skip, times);
    }
    if (doc.contains("heap_fail_nth")) heap_.fail_allocation(profile_u64(doc["heap_fail_nth"]));
    if (!load_net_ext4_profile(doc, base_dir, error)) return false;
  } catch (const json::exception &e) {
    return profile_error(error, std::string("profile: ") + e.what());
  }
  return true;
}

}  // namespace sim
