// The periphery models and their board-profile keys.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "sim/board/devices/periph.h"
#include "sim/board/profile/profile_keys.h"

namespace sim {
namespace {

using nlohmann::json;

struct PeriphModels {
  GpioModel gpio;
  MdioModel mdio;
  I2cModel i2c;
  CpuTestModel cpu;
  DdrIsolateModel ddr_isolate;
};

PeriphModels &models() {
  static PeriphModels m;
  return m;
}

// profile_keys.cpp has checked every key below; the loaders apply them.
std::optional<uint64_t> after(const json &obj, const char *key, std::optional<uint64_t> dflt) {
  if (!obj.contains(key)) return dflt;
  if (obj[key].is_null()) return std::nullopt;
  return profile_u64(obj[key]);
}

std::vector<uint64_t> numbers(const json &obj, const char *key) {
  std::vector<uint64_t> out;
  const json list = obj.value(key, json::array());
  for (const json &e : list) out.push_back(profile_u64(e));
  return out;
}

bool load_phy(const json &p, const std::string &where, std::string *error) {
  static const std::pair<const char *, PhyChip> kChips[] = {
      {"rtl8211", PhyChip::kRtl8211}, {"yt8521", PhyChip::kYt8521}, {"88e1512", PhyChip::kMvl1512}};
  const std::string chip = p["chip"].get<std::string>();
  const PhyChip *kind = nullptr;
  for (const auto &c : kChips) {
    if (chip == c.first) kind = &c.second;
  }
  if (kind == nullptr) return profile_error(error, where + ".chip: \"" + chip + "\" is not rtl8211, yt8521 or 88e1512");
  const uint32_t bus = p.contains("bus") ? static_cast<uint32_t>(profile_u64(p["bus"])) : 0;
  const uint32_t addr = p.contains("addr") ? static_cast<uint32_t>(profile_u64(p["addr"])) : 0;
  PhyModel m = PhyModel::make(*kind);
  m.link_after_reads = after(p, "link_after_reads", m.link_after_reads);
  m.an_complete_after_reads = after(p, "an_complete_after_reads", m.an_complete_after_reads);
  m.reset_reads = after(p, "reset_reads", m.reset_reads);
  if (p.contains("an_ability")) m.an_ability = p["an_ability"].get<bool>();
  const json regs = p.value("regs", json::array());
  for (size_t i = 0; i < regs.size(); ++i) {
    const uint64_t reg = profile_u64(regs[i][1]);
    if (reg > 31)
      return profile_error(error, where + ".regs[" + std::to_string(i) + "][1]: " + std::to_string(reg) +
                                      " is above the largest register, 31");
    m.poke(static_cast<uint32_t>(profile_u64(regs[i][0])), static_cast<uint32_t>(reg),
           static_cast<uint16_t>(profile_u64(regs[i][2])));
  }
  const json ext = p.value("ext_regs", json::array());
  for (const json &e : ext) m.ext[static_cast<uint32_t>(profile_u64(e[0]))] = static_cast<uint16_t>(profile_u64(e[1]));
  models().mdio.phys[{bus, addr}] = m;
  return true;
}

bool load_mdio(const json &mdio, std::string *error) {
  const json phys = mdio.value("phys", json::array());
  for (size_t i = 0; i < phys.size(); ++i) {
    if (!load_phy(phys[i], "mdio.phys[" + std::to_string(i) + "]", error)) return false;
  }
  if (mdio.contains("mac_interface")) {
    for (const auto &[port, type] : mdio["mac_interface"].items())
      models().mdio.mac_interface[static_cast<uint32_t>(profile_u64(json(port)))] =
          static_cast<uint32_t>(profile_u64(type));
  }
  return true;
}

void load_i2c(const json &i2c) {
  const json expanders = i2c.value("expanders", json::array());
  for (const json &e : expanders) {
    const uint32_t bus = e.contains("bus") ? static_cast<uint32_t>(profile_u64(e["bus"])) : 0;
    const uint32_t chip = e.contains("chip") ? static_cast<uint32_t>(profile_u64(e["chip"])) : 0;
    const std::vector<uint64_t> ports = numbers(e, "registers");
    std::vector<uint8_t> file(std::max<size_t>(8, ports.size()), 0);
    for (size_t k = 0; k < ports.size(); ++k) file[k] = static_cast<uint8_t>(ports[k]);
    models().i2c.expanders[{bus, chip}] = file;
  }
}

void load_cores(const json &cpu) {
  for (uint64_t c : numbers(cpu, "failing_cores")) models().cpu.failing_cores.insert(static_cast<uint32_t>(c));
  for (uint64_t c : numbers(cpu, "erroring_cores")) models().cpu.erroring_cores.insert(static_cast<uint32_t>(c));
}

void load_ddr_isolate(const json &d) {
  DdrIsolateModel &m = models().ddr_isolate;
  for (uint64_t a : numbers(d, "error_addresses")) m.error_addresses.push_back(a);
  for (uint64_t a : numbers(d, "bad_addresses")) m.bad_addresses.push_back(a);
  if (d.contains("reported_count")) m.reported_count = static_cast<uint32_t>(profile_u64(d["reported_count"]));
}

}  // namespace

GpioModel &gpio_model() {
  return models().gpio;
}
MdioModel &mdio_model() {
  return models().mdio;
}
I2cModel &i2c_model() {
  return models().i2c;
}
CpuTestModel &cpu_test_model() {
  return models().cpu;
}
DdrIsolateModel &ddr_isolate_model() {
  return models().ddr_isolate;
}
void reset_periph_models() {
  models() = PeriphModels{};
}

bool load_periph_profile(const json &doc, std::string *error) {
  if (doc.contains("gpio")) {
    const json &g = doc["gpio"];
    if (g.contains("controllers")) models().gpio.controllers = static_cast<uint32_t>(profile_u64(g["controllers"]));
    if (g.contains("pins_per_controller")) models().gpio.pins_per_controller = profile_u64(g["pins_per_controller"]);
  }
  if (doc.contains("mdio") && !load_mdio(doc["mdio"], error)) return false;
  if (doc.contains("i2c")) load_i2c(doc["i2c"]);
  if (doc.contains("cpu_test")) load_cores(doc["cpu_test"]);
  if (doc.contains("ddr_isolate")) load_ddr_isolate(doc["ddr_isolate"]);
  return true;
}

}  // namespace sim
