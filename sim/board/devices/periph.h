// Simulated board periphery: GPIO controllers, the MDIO buses with their
// Ethernet PHYs, the I2C expander, the CPU core test and the DDR isolation
// service. One set of models, fresh with every SimBoard.
#ifndef TESSARIN_SIM_BOARD_PERIPH_H
#define TESSARIN_SIM_BOARD_PERIPH_H

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace sim {

// --- GPIO: pins named (controller, pin); every operation lands in the trace.
struct GpioPin {
  uint32_t level = 0;
  uint32_t direction = 0;  // 1 output
  bool gpio_function = false;
};

struct GpioAccess {
  char op;  // 'w' write, 'd' set_direction, 'f' set_pintogpio
  uint32_t controller;
  uint64_t pin;
  uint32_t value;
  uint64_t time_us;
};

struct GpioModel {
  uint32_t controllers = 8;  // controller numbers 0..controllers-1 exist
  uint64_t pins_per_controller = 128;
  std::map<std::pair<uint32_t, uint64_t>, GpioPin> pins;
  std::vector<GpioAccess> trace;
  // The levels written to one pin, in order.
  std::vector<uint32_t> writes_to(uint32_t controller, uint64_t pin) const;
};

// --- MDIO and PHYs. Clause 22 registers 0-15 as IEEE 802.3 defines them;
// each chip adds its own paging. Status bits follow a script counted in
// reads of the link status register (register 1, and page 0 register 17 of
// the 88E1512).
enum class PhyChip { kRtl8211, kYt8521, kMvl1512 };

struct PhyModel {
  PhyChip chip = PhyChip::kRtl8211;
  // Link (and auto-negotiation complete) reported from this status read on
  // (0: from the first); nullopt: never.
  std::optional<uint64_t> link_after_reads = 0;
  std::optional<uint64_t> an_complete_after_reads = 0;
  bool an_ability = true;  // register 1 bit 3
  // Control-register reads that still see the reset bit after a reset is
  // written; nullopt: it never clears.
  std::optional<uint64_t> reset_reads = 1;

  // State. Keys: (bank << 8) | register, the bank being the page (RTL8211
  // registers 16-30, 88E1512 all but 22) or the space (YT8521: 0 UTP, 1 fiber).
  std::map<uint32_t, uint16_t> regs;
  std::map<uint32_t, uint16_t> ext;  // YT8521 extended registers
  uint64_t status_reads = 0;
  std::optional<uint64_t> reset_left;  // reads before the reset bit clears
  uint64_t resets = 0;

  // A fresh chip of that kind with its identifier and defaults.
  static PhyModel make(PhyChip chip);
  uint16_t read(uint32_t reg);
  void write(uint32_t reg, uint16_t value);
  // The register of the given page/space as the chip holds it.
  uint16_t peek(uint32_t bank, uint32_t reg) const;
  void poke(uint32_t bank, uint32_t reg, uint16_t value) { regs[(bank << 8) | reg] = value; }
  uint32_t bank_for(uint32_t reg) const;
};

struct MdioAccess {
  bool write;
  uint32_t bus;
  uint32_t phy;
  uint32_t reg;
  uint32_t value;  // read or written
};

struct MdioModel {
  std::map<std::pair<uint32_t, uint32_t>, PhyModel> phys;  // (bus, address)
  std::set<uint32_t> initialised;                          // buses set up with mdio.init
  std::vector<MdioAccess> trace;
  // What net.get_mac_interface reports per MAC port; absent ports fail.
  std::map<uint32_t, uint32_t> mac_interface;
  PhyModel *phy(uint32_t bus, uint32_t addr);
};

// --- I2C: a 9555-type expander (two 8-bit input ports) per (bus, chip).
struct I2cModel {
  std::map<std::pair<uint32_t, uint32_t>, std::vector<uint8_t>> expanders;  // register file from 0
};

// --- CPU core test and DDR isolation.
struct CpuTestModel {
  std::set<uint32_t> failing_cores;
  std::set<uint32_t> erroring_cores;  // the call itself fails
};

struct DdrIsolateModel {
  std::vector<uint64_t> error_addresses;
  // A range test fails when its range holds one of these addresses.
  std::vector<uint64_t> bad_addresses;
  // Reported by addr_num_get when set (else the list's size); addr_get
  // delivers min(room, list size) unless over_deliver is set.
  std::optional<uint32_t> reported_count;
  std::optional<uint32_t> over_deliver;
  std::vector<std::pair<uint64_t, uint64_t>> tested;  // (base, length) in call order
};

GpioModel &gpio_model();
MdioModel &mdio_model();
I2cModel &i2c_model();
CpuTestModel &cpu_test_model();
DdrIsolateModel &ddr_isolate_model();
void reset_periph_models();

// Profile keys of these models (documented in sim/cli/README.md), applied
// from a profile check_profile accepted; false with *error naming the key
// at fault for what the key table cannot judge (chip names, port numbers,
// PHY register numbers).
bool load_periph_profile(const nlohmann::json &doc, std::string *error);

// net.get_mac_interface, offered by the net group.
int sim_net_get_mac_interface(uint32_t index, uint32_t *interface);

}  // namespace sim

#endif
