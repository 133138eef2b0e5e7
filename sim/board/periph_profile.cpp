// The periphery models and their board-profile keys.
#include <nlohmann/json.hpp>

#include "sim/board/periph.h"

namespace sim {
namespace {

using nlohmann::json;

// All periphery state in one object, so that a single assignment can reset it.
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

// Accepts a non-negative JSON integer or a string holding a number. Strings let a profile write
// hexadecimal, which JSON numbers cannot express: base 0 reads "0x10" as 16 and "010" as 8.
bool number(const json &v, uint64_t *out) {
  if (v.is_number_unsigned() || (v.is_number_integer() && v.get<int64_t>() >= 0)) {
    *out = v.get<uint64_t>();
    return true;
  }
  if (!v.is_string() || v.get<std::string>().empty()) return false;
  const std::string s = v.get<std::string>();
  size_t used = 0;
  try {
    *out = std::stoull(s, &used, 0);
  } catch (...) {
    return false;
  }
  // The whole string has to be consumed: "12x" stops after 2 of 3 characters and is rejected.
  return used == s.size();
}

// Typed access to profile objects. Each getter returns true for an absent key and leaves *out as
// it was, so the caller's initial value serves as the default; a malformed value stores the key's
// path as the error and returns false.
class Reader {
 public:
  explicit Reader(std::string *error) : error_(error) {}
  // Returns false so that callers can record the error and leave in one statement.
  bool fail(const std::string &key) {
    if (error_) *error_ = key;
    return false;
  }
  bool u64(const json &obj, const char *key, const std::string &where, uint64_t *out) {
    if (!obj.contains(key)) return true;
    return number(obj[key], out) || fail(where + "." + key);
  }
  bool u32(const json &obj, const char *key, const std::string &where, uint32_t *out) {
    // Seeded with the current value, so an absent key passes through u64 and writes the same value
    // back.
    uint64_t v = *out;
    if (!u64(obj, key, where, &v)) return false;
    if (v > UINT32_MAX) return fail(where + "." + key);
    *out = static_cast<uint32_t>(v);
    return true;
  }
  // A count of reads, or null for never.
  bool after(const json &obj, const char *key, const std::string &where, std::optional<uint64_t> *out) {
    if (!obj.contains(key)) return true;
    // Null clears the value, whereas an absent key keeps the default the chip model came with.
    if (obj[key].is_null()) {
      out->reset();
      return true;
    }
    uint64_t v = 0;
    if (!number(obj[key], &v)) return fail(where + "." + key);
    *out = v;
    return true;
  }
  // Values are appended, not assigned, so what *out already holds stays in front.
  bool numbers(const json &obj, const char *key, const std::string &where, std::vector<uint64_t> *out) {
    if (!obj.contains(key)) return true;
    if (!obj[key].is_array()) return fail(where + "." + key + ": array expected");
    for (const json &e : obj[key]) {
      uint64_t v = 0;
      if (!number(e, &v)) return fail(where + "." + key);
      out->push_back(v);
    }
    return true;
  }
  // An array of rows of width numbers each, flattened.
  bool rows(const json &obj, const char *key, const std::string &where, size_t width, std::vector<uint64_t> *out) {
    if (!obj.contains(key)) return true;
    const std::string at = where + "." + key;
    if (!obj[key].is_array()) return fail(at + ": array expected");
    for (const json &row : obj[key]) {
      if (!row.is_array() || row.size() != width) return fail(at + ": rows of " + std::to_string(width) + " numbers");
      for (const json &e : row) {
        uint64_t v = 0;
        if (!number(e, &v)) return fail(at);
        out->push_back(v);
      }
    }
    return true;
  }

 private:
  std::string *error_;
};

bool load_phy(Reader &r, const json &p, const std::string &where) {
  if (!p.is_object()) return r.fail(where + ": object expected");
  static const std::pair<const char *, PhyChip> kChips[] = {
      {"rtl8211", PhyChip::kRtl8211}, {"yt8521", PhyChip::kYt8521}, {"88e1512", PhyChip::kMvl1512}};
  const std::string chip = p.value("chip", std::string());
  const PhyChip *kind = nullptr;
  for (const auto &c : kChips) {
    if (chip == c.first) kind = &c.second;
  }
  // A missing chip key reads as an empty string, matches no table row and ends here as well.
  if (kind == nullptr) return r.fail(where + ".chip: rtl8211, yt8521 or 88e1512");
  uint32_t bus = 0, addr = 0;
  if (!r.u32(p, "bus", where, &bus) || !r.u32(p, "addr", where, &addr)) return false;
  // An MDIO PHY address has five bits, so 31 is the highest.
  if (addr > 31) return r.fail(where + ".addr");
  // Starts from the defaults for the chip; the keys below override single fields, and the register
  // rows come last.
  PhyModel m = PhyModel::make(*kind);
  if (!r.after(p, "link_after_reads", where, &m.link_after_reads) ||
      !r.after(p, "an_complete_after_reads", where, &m.an_complete_after_reads) ||
      !r.after(p, "reset_reads", where, &m.reset_reads))
    return false;
  if (p.contains("an_ability")) {
    if (!p["an_ability"].is_boolean()) return r.fail(where + ".an_ability");
    m.an_ability = p["an_ability"].get<bool>();
  }
  std::vector<uint64_t> regs, ext;
  if (!r.rows(p, "regs", where, 3, &regs) || !r.rows(p, "ext_regs", where, 2, &ext)) return false;
  // The middle number of a row is reduced to 0-31 and the last to 16 bits: [0, 33, 5] pokes
  // register 1 with 5.
  for (size_t i = 0; i < regs.size(); i += 3)
    m.poke((uint32_t)regs[i], (uint32_t)regs[i + 1] & 31, (uint16_t)regs[i + 2]);
  for (size_t i = 0; i < ext.size(); i += 2) m.ext[(uint32_t)ext[i]] = (uint16_t)ext[i + 1];
  // Stored only once the whole entry has parsed. A second entry with the same bus and address
  // replaces the first.
  models().mdio.phys[{bus, addr}] = m;
  return true;
}

bool load_mdio(Reader &r, const json &mdio) {
  if (!mdio.is_object()) return r.fail("mdio: object expected");
  const json phys = mdio.value("phys", json::array());
  if (!phys.is_array()) return r.fail("mdio.phys: array expected");
  for (size_t i = 0; i < phys.size(); ++i) {
    // The index goes into the error path, so a fault in the second entry is reported under
    // "mdio.phys[1]".
    if (!load_phy(r, phys[i], "mdio.phys[" + std::to_string(i) + "]")) return false;
  }
  const json ifaces = mdio.value("mac_interface", json::object());
  if (!ifaces.is_object()) return r.fail("mdio.mac_interface: object of port to interface type");
  for (const auto &[port, type] : ifaces.items()) {
    uint64_t p = 0, t = 0;
    // JSON object keys are strings; wrapping the port in a json value lets number() parse it, so
    // "0x1" works as a key too.
    if (!number(json(port), &p) || p > UINT32_MAX || !number(type, &t) || t > UINT32_MAX)
      return r.fail("mdio.mac_interface: \"" + port + "\"");
    models().mdio.mac_interface[(uint32_t)p] = (uint32_t)t;
  }
  return true;
}

bool load_i2c(Reader &r, const json &i2c) {
  if (!i2c.is_object()) return r.fail("i2c: object expected");
  const json list = i2c.value("expanders", json::array());
  if (!list.is_array()) return r.fail("i2c.expanders: array expected");
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string where = "i2c.expanders[" + std::to_string(i) + "]";
    if (!list[i].is_object()) return r.fail(where + ": object expected");
    uint32_t bus = 0, chip = 0;
    std::vector<uint64_t> ports;
    if (!r.u32(list[i], "bus", where, &bus) || !r.u32(list[i], "chip", where, &chip) ||
        !r.numbers(list[i], "registers", where, &ports))
      return false;
    // At least 8 registers, zero where the profile gives none. A longer list grows the file: 10
    // values give 10 registers, while 3 values leave the last 5 at zero.
    std::vector<uint8_t> file(8, 0);
    for (size_t k = 0; k < ports.size(); ++k) {
      // Checked before the cast, which would silently cut 0x100 down to 0.
      if (ports[k] > 0xFF) return r.fail(where + ".registers: bytes");
      if (k >= file.size()) file.resize(k + 1, 0);
      file[k] = (uint8_t)ports[k];
    }
    // Replaces the whole register file when the same bus and chip are listed twice.
    models().i2c.expanders[{bus, chip}] = file;
  }
  return true;
}

bool load_cores(Reader &r, const json &cpu) {
  if (!cpu.is_object()) return r.fail("cpu_test: object expected");
  std::vector<uint64_t> failing, erroring;
  // Both lists are parsed before either is inserted, so a malformed one adds no cores at all.
  if (!r.numbers(cpu, "failing_cores", "cpu_test", &failing) ||
      !r.numbers(cpu, "erroring_cores", "cpu_test", &erroring))
    return false;
  for (uint64_t c : failing) models().cpu.failing_cores.insert((uint32_t)c);
  for (uint64_t c : erroring) models().cpu.erroring_cores.insert((uint32_t)c);
  return true;
}

bool load_ddr_isolate(Reader &r, const json &d) {
  if (!d.is_object()) return r.fail("ddr_isolate: object expected");
  DdrIsolateModel &m = models().ddr_isolate;
  // These append straight to the model's lists, so loading a second profile without a reset adds
  // to the addresses of the first.
  if (!r.numbers(d, "error_addresses", "ddr_isolate", &m.error_addresses) ||
      !r.numbers(d, "bad_addresses", "ddr_isolate", &m.bad_addresses))
    return false;
  // Set only when the key is present, independently of how many addresses were listed.
  if (d.contains("reported_count")) {
    uint32_t n = 0;
    if (!r.u32(d, "reported_count", "ddr_isolate", &n)) return false;
    m.reported_count = n;
  }
  return true;
}

}  // namespace

GpioModel &gpio_model() { return models().gpio; }
MdioModel &mdio_model() { return models().mdio; }
I2cModel &i2c_model() { return models().i2c; }
CpuTestModel &cpu_test_model() { return models().cpu; }
DdrIsolateModel &ddr_isolate_model() { return models().ddr_isolate; }
// Assigns in place, so references obtained earlier from the accessors stay valid and see the fresh
// state.
void reset_periph_models() { models() = PeriphModels{}; }

// Sections are optional and handled in a fixed order, stopping at the first error. Models filled
// before that point keep their values; reset_periph_models returns them to the defaults.
bool load_periph_profile(const std::string &profile_json, std::string *error) {
  json doc = json::parse(profile_json, nullptr, false, true);
  Reader r(error);
  if (doc.is_discarded() || !doc.is_object()) return r.fail("profile is not a JSON object");
  if (doc.contains("gpio")) {
    const json &g = doc["gpio"];
    if (!g.is_object()) return r.fail("gpio: object expected");
    // Reads directly into the live model, whose current values therefore act as the defaults for
    // absent keys.
    if (!r.u32(g, "controllers", "gpio", &models().gpio.controllers) ||
        !r.u64(g, "pins_per_controller", "gpio", &models().gpio.pins_per_controller))
      return false;
  }
  if (doc.contains("mdio") && !load_mdio(r, doc["mdio"])) return false;
  if (doc.contains("i2c") && !load_i2c(r, doc["i2c"])) return false;
  if (doc.contains("cpu_test") && !load_cores(r, doc["cpu_test"])) return false;
  if (doc.contains("ddr_isolate") && !load_ddr_isolate(r, doc["ddr_isolate"])) return false;
  return true;
}

}  // namespace sim
