// MDIO buses: a bus answers once mdio.init set it up; an address without a
// PHY reads as 0xFFFF, as an unpulled bus does. Every access is traced.
#include "sim/board/models.h"
#include "sim/board/devices/periph.h"

namespace sim {
namespace {

constexpr int kBusNotReady = -1;
constexpr uint32_t kRegisterCount = 32;

int mdio_init(uint32_t bus, uint32_t setting) {
  if (auto f = board().enter(BS_GROUP_MDIO, BS_MDIO_INIT, {bus, setting})) return *f;
  mdio_model().initialised.insert(bus);
  return 0;
}

int mdio_read(uint32_t bus, uint32_t phy, uint32_t reg, uint32_t *value) {
  if (auto f = board().enter(BS_GROUP_MDIO, BS_MDIO_READ, {bus, phy, reg, arg(value)})) return *f;
  MdioModel &m = mdio_model();
  if (value == nullptr || reg >= kRegisterCount || !m.initialised.count(bus)) return kBusNotReady;
  PhyModel *p = m.phy(bus, phy);
  *value = p == nullptr ? 0xFFFFu : p->read(reg);
  m.trace.push_back({false, bus, phy, reg, *value});
  return 0;
}

int mdio_write(uint32_t bus, uint32_t phy, uint32_t reg, uint32_t value) {
  if (auto f = board().enter(BS_GROUP_MDIO, BS_MDIO_WRITE, {bus, phy, reg, value})) return *f;
  MdioModel &m = mdio_model();
  if (reg >= kRegisterCount || !m.initialised.count(bus)) return kBusNotReady;
  if (PhyModel *p = m.phy(bus, phy)) p->write(reg, static_cast<uint16_t>(value));
  m.trace.push_back({true, bus, phy, reg, value});
  return 0;
}

}  // namespace

int sim_net_get_mac_interface(uint32_t index, uint32_t *interface) {
  if (auto f = board().enter(BS_GROUP_NET, BS_NET_GET_MAC_INTERFACE, {index, arg(interface)})) return *f;
  if (interface == nullptr) return -1;
  auto it = mdio_model().mac_interface.find(index);
  *interface = it == mdio_model().mac_interface.end() ? 0 : it->second;
  return 0;
}

void fill_mdio(SimBoard::GroupOps &ops) {
  ops[BS_MDIO_INIT] = op_ptr<BsMdioInitFn>(mdio_init);
  ops[BS_MDIO_READ] = op_ptr<BsMdioReadFn>(mdio_read);
  ops[BS_MDIO_WRITE] = op_ptr<BsMdioWriteFn>(mdio_write);
}

}  // namespace sim
