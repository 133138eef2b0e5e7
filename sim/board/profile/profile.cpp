// Board profile: a JSON file that sets up the models (format and defaults in
// sim/README.md). profile_keys.cpp checks the document whole first; what is
// applied here is known to be well formed.
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "sim/board/names.h"
#include "sim/board/net_ext4/net_ext4.h"
#include "sim/board/devices/periph.h"
#include "sim/board/profile/profile_keys.h"
#include "sim/board/sim_board.h"
#include "sim/board/tpm/tpm_engine.h"

namespace sim {
namespace {

using nlohmann::json;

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

void load_pcf(const json &pcf, PcfModel *model) {
  for (auto it = pcf.begin(); it != pcf.end(); ++it) {
    const json &v = it.value();
    if (v.is_string()) {
      model->strings[it.key()] = v.get<std::string>();
    } else if (v.is_array()) {
      std::vector<uint64_t> values;
      for (const json &e : v) values.push_back(profile_u64(e));
      model->arrays[it.key()] = values;
    } else if (v.is_object()) {
      model->numbers[it.key()] = profile_u64(v["number"]);
    } else {
      model->numbers[it.key()] = profile_u64(v);
    }
  }
}

void set_u32(const json &doc, const char *key, uint32_t *out) {
  if (doc.contains(key)) *out = static_cast<uint32_t>(profile_u64(doc[key]));
}

void set_u64(const json &doc, const char *key, uint64_t *out) {
  if (doc.contains(key)) *out = profile_u64(doc[key]);
}

void load_tpm(const json &t, TpmTisModel *tpm) {
  set_u32(t, "spi_bus", &tpm->spi_bus);
  set_u32(t, "spi_cs", &tpm->spi_cs);
  for (const char *key : {"vendor_id", "device_id"}) {
    if (!t.contains(key)) continue;
    const uint64_t n = profile_u64(t[key]);
    const size_t at = std::string(key) == "vendor_id" ? 0 : 2;
    tpm->did_vid[at] = static_cast<uint8_t>(n);
    tpm->did_vid[at + 1] = static_cast<uint8_t>(n >> 8);
  }
  set_u32(t, "wait_states", &tpm->wait_states);
  if (t.contains("never_ready")) tpm->never_ready = t["never_ready"].get<bool>();
  if (t.contains("busy_locality")) {
    const json &b = t["busy_locality"];
    tpm->busy_locality = static_cast<uint32_t>(profile_u64(b["locality"]));
    if (b.contains("value")) tpm->busy_value = static_cast<uint8_t>(profile_u64(b["value"]));
    set_u64(b, "reads", &tpm->busy_reads);
  }
  if (t.contains("response_size")) {
    const json &r = t["response_size"];
    tpm->response_size = static_cast<uint32_t>(profile_u64(r["size"]));
    set_u64(r, "times", &tpm->response_size_times);
  }
}

bool load_tpm_state(const json &v, const std::string &base_dir, TpmTisModel *tpm, std::string *error) {
  std::string path;
  if (!check_profile_path("tpm_state", v, base_dir, &path, error)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return profile_error(error, "tpm_state: cannot read " + path);
  tpm->nv_state.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) return profile_error(error, "tpm_state: cannot read " + path);
  std::string why;
  if (!tpm_engine_check_state(tpm->nv_state, &why)) {
    tpm->nv_state.clear();
    return profile_error(error, "tpm_state: " + path + " is not a TPM state libtpms can read (" + why + ")");
  }
  return true;
}

void note_inputs(const json &doc, const std::string &base_dir, std::vector<std::string> *files) {
  std::vector<std::pair<std::string, const json *>> paths;
  for (const char *flash : {"nor", "nand"}) {
    if (doc.contains(flash) && doc[flash].contains("image"))
      paths.emplace_back(std::string(flash) + ".image", &doc[flash]["image"]);
  }
  if (doc.contains("tpm_state")) paths.emplace_back("tpm_state", &doc["tpm_state"]);
  if (doc.contains("ext4") && doc["ext4"].contains("partitions")) {
    for (const auto &[number, image] : doc["ext4"]["partitions"].items())
      paths.emplace_back("ext4.partitions." + number, &image);
  }
  for (const auto &[where, v] : paths) {
    std::string resolved;
    if (check_profile_path(where, *v, base_dir, &resolved, nullptr)) files->push_back(resolved);
  }
}

// Rules for one operation apply in the order written, each after the one
// before is spent; a rule behind one that never ends would never apply.
bool load_failures(SimBoard *board, const json &rules, std::string *error) {
  std::map<std::pair<uint32_t, uint32_t>, size_t> endless;  // operation -> its rule without an end
  std::set<std::pair<uint32_t, uint32_t>> seen;
  for (size_t i = 0; i < rules.size(); ++i) {
    const json &f = rules[i];
    const std::string where = "fail[" + std::to_string(i) + "]";
    const std::string name = f["op"].get<std::string>();
    auto op = op_by_name(name);
    if (!op) return profile_error(error, where + ".op: unknown operation " + name);
    if (auto e = endless.find(*op); e != endless.end())
      return profile_error(error, where + ": never applies: fail[" + std::to_string(e->second) +
                                      "] fails every later call of " + name + " (give it \"times\")");
    uint64_t skip = 0, times = UINT64_MAX;
    set_u64(f, "skip", &skip);
    set_u64(f, "times", &times);
    const int code = f.contains("code") ? static_cast<int>(profile_i64(f["code"])) : -1;
    if (seen.insert(*op).second) {
      board->fail(op->first, op->second, code, skip, times);
    } else {
      board->add_failure(op->first, op->second, code, skip, times);
    }
    if (times == UINT64_MAX) endless[*op] = i;
  }
  return true;
}

}  // namespace

bool SimBoard::load_profile(const std::string &path, std::string *error) {
  std::ifstream in(path);
  if (!in) return profile_error(error, "cannot open profile " + path);
  std::stringstream text;
  text << in.rdbuf();
  size_t slash = path.find_last_of('/');
  if (!load_profile_text(text.str(), slash == std::string::npos ? "." : path.substr(0, slash), error)) return false;
  input_files.insert(input_files.begin(), path);
  return true;
}

bool SimBoard::load_profile_text(const std::string &json_text, const std::string &base_dir, std::string *error) {
  json doc;
  if (!parse_profile_json(json_text, &doc, error)) return false;
  if (!check_profile(doc, base_dir, error)) return false;
  try {
    if (doc.contains("nor") && !load_flash(doc["nor"], base_dir, &nor_.image, "nor", error)) return false;
    if (doc.contains("nand") && !load_flash(doc["nand"], base_dir, &nand_.image, "nand", error)) return false;
    if (doc.contains("pcf")) load_pcf(doc["pcf"], &pcf_);
    if (doc.contains("clock")) {
      set_u64(doc["clock"], "counter_freq", &clock_.counter_freq);
      set_u64(doc["clock"], "start_us", &clock_.now_us);
    }
    if (doc.contains("cpld")) {
      set_u64(doc["cpld"], "base", &cpld_.base);
      set_u64(doc["cpld"], "size", &cpld_.size);
      if (cpld_.base > UINT64_MAX - cpld_.size) return profile_error(error, "cpld: base + size wraps past 2^64");
    }
    if (doc.contains("tpm")) load_tpm(doc["tpm"], &tpm_);
    if (doc.contains("tpm_state") && !load_tpm_state(doc["tpm_state"], base_dir, &tpm_, error)) return false;
    set_u32(doc, "boot_area", &boot_area);
    set_u32(doc, "board_is_secure", &board_is_secure);
    set_u32(doc, "tpm_exist", &tpm_exist);
    if (doc.contains("reset_cause")) reset_cause = static_cast<int>(profile_i64(doc["reset_cause"]));
    if (doc.contains("fire_timers_on_delay")) fire_timers_on_delay = doc["fire_timers_on_delay"].get<bool>();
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
    if (doc.contains("fail") && !load_failures(this, doc["fail"], error)) return false;
    if (doc.contains("ddr_isolate_protocol")) {
      const json &d = doc["ddr_isolate_protocol"];
      if (d.contains("installed")) ddr_isolate_protocol_.installed = d["installed"].get<bool>();
      if (d.contains("result")) ddr_isolate_protocol_.result = static_cast<int>(profile_i64(d["result"]));
    }
    if (doc.contains("esbc_hash")) {
      const json &e = doc["esbc_hash"];
      esbc_hash_protocol_.installed = e.value("installed", true);
      esbc_hash_protocol_.texts[0] = e.value("esbc", std::string());
      esbc_hash_protocol_.texts[1] = e.value("bios", std::string());
      if (e.contains("status")) {
        esbc_hash_protocol_.status[0] = profile_u64(e["status"][0]);
        esbc_hash_protocol_.status[1] = profile_u64(e["status"][1]);
      }
    }
    publish_protocols();
    if (doc.contains("heap_fail_nth")) heap_.fail_allocation(profile_u64(doc["heap_fail_nth"]));
    if (!load_net_ext4_profile(doc, base_dir, error)) return false;
    if (!load_periph_profile(doc, error)) return false;
    note_inputs(doc, base_dir, &input_files);
  } catch (const json::exception &e) {
    return profile_error(error, std::string("profile: ") + e.what());
  }
  return true;
}

}  // namespace sim
