// A board with one PHY model on MDIO bus 0, address 1, and the accesses the
// loader made to it as short texts ("r 2 1c", "w 16 617f").
#ifndef TESSARIN_TESTS_PHY_PHY_FIXTURE_H
#define TESSARIN_TESTS_PHY_PHY_FIXTURE_H

#include <cstdio>

#include "loader/devices/mdio.h"
#include "loader/devices/phy.h"
#include "sim/board/devices/periph.h"
#include "tests/platform/platform_fixture.h"

namespace phy_test {

constexpr uint32_t kBus = 0;
constexpr uint32_t kAddr = 1;

class PhyTest : public PlatformTest {
 protected:
  sim::PhyModel &fit(sim::PhyChip chip) {
    sim::mdio_model().initialised.insert(kBus);
    return sim::mdio_model().phys[{kBus, kAddr}] = sim::PhyModel::make(chip);
  }
  sim::PhyModel &phy() { return *sim::mdio_model().phy(kBus, kAddr); }
  Lines trace() {
    Lines out;
    for (const sim::MdioAccess &a : sim::mdio_model().trace) {
      char b[32];
      std::snprintf(b, sizeof b, "%c %x %x", a.write ? 'w' : 'r', a.reg, a.value);
      out.push_back(b);
    }
    return out;
  }
  void clear() {
    sim::mdio_model().trace.clear();
    board().clear_captures();
    board().clear_calls();
  }
  uint64_t delays() { return board().call_count(BS_GROUP_SYS, BS_SYS_DELAY_US); }
};

inline Lines cat(std::initializer_list<Lines> parts) {
  Lines out;
  for (const Lines &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace phy_test

#endif
