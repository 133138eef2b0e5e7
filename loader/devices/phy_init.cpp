/*
 * Brings up one Ethernet PHY in a fixed order: find the configured port, ask for its MAC interface
 * type, start the MDIO bus, pulse the reset pin, read the identifier and run the matching driver
 * row. What is learned on the way is stored in g_phy_dev, which phy_init fills step by step, so
 * after a failure it can be partly filled. Having no configured port counts as success.
 */
#include "bounded/bounded.h"
#include "loader/devices/gpio.h"
#include "loader/devices/mdio.h"
#include "loader/devices/phy.h"
#include "platform/board_services.h"
#include "platform/platform.h"

PhyDevice g_phy_dev = {};

namespace {

constexpr uint32_t kMacPorts = 16;
constexpr uint32_t kMdioSetting = 0x100000;
constexpr uint32_t kResetPulseUs = 100000;
constexpr uint32_t kIdReg1 = 2;
constexpr uint32_t kIdReg2 = 3;

// The first field is the identifier after phy_id_of has shifted it, not the raw register pair. A
// new chip needs its value in that form.
const PhyDriver g_phy_drivers[] = {
    {0x1CC91, rtl8211_config, rtl8211_start, rtl8211_soft_reset, rtl8211_para_modify},
    {0x11, yt8521_config, yt8521_start, yt8521_reset, yt8521_para_modify},
    {0x1410DD, mvl1512_config, mvl1512_start, mvl1512_soft_reset, mvl1512_para_modify},
};

// Logs the code and passes it through, so that the failure exits of phy_init end with the same
// line.
int phy_init_end(int r) {
  log_print(LOG_PROGRESS, "Failed to init phy, ret is %d\r\n", r);
  return r;
}

// The first MAC port with both its MDIO bus and PHY address configured.
bool phy_port_find(uint32_t *port, uint64_t *bus, uint64_t *addr) {
  for (uint32_t i = 0; i < kMacPorts; ++i) {
    char bus_key[32] = {};
    char addr_key[32] = {};
    if (sprintf_s(bus_key, sizeof(bus_key), "mac%d.mdio_bus", (int)i) < 0 ||
        sprintf_s(addr_key, sizeof(addr_key), "mac%d.phy_addr", (int)i) < 0) {
      return false;
    }
    // Both keys are asked for before either result is judged, so a port with one key missing may
    // leave a value in bus or addr. The caller uses them only after true, when both come from the
    // same port.
    int bus_r = pcf_get_num(bus_key, bus);
    int addr_r = pcf_get_num(addr_key, addr);
    if (bus_r == 0 && addr_r == 0) {
      *port = i;
      return true;
    }
  }
  return false;
}

// Holds the pin low for 100 ms, then high for another 100 ms before returning, so the identifier
// is read after the PHY has had time to start. Without exactly two configured numbers the pulse is
// skipped and start-up goes on.
void phy_reset_pulse(void) {
  uint64_t pin[2] = {};
  if (pcf_get_array("phyreset_gpio", pin, 2) != 2) {
    log_print(LOG_PROGRESS, "phy reset gpio is not config.\r\n");
    return;
  }
  gpio_write((uint32_t)pin[0], pin[1], 0);
  delay_us(kResetPulseUs);
  gpio_write((uint32_t)pin[0], pin[1], 1);
  delay_us(kResetPulseUs);
}

int phy_run_driver(const PhyDriver *drv, uint32_t bus, uint32_t addr, uint32_t interface) {
  // The chain stops at the first operation that returns non-zero, and that code is the result. A
  // null operation falls through to the next with r still 0, so a row of nulls would succeed.
  int r = 0;
  const char *failed = nullptr;
  if (drv->soft_reset != nullptr && (r = drv->soft_reset(bus, addr)) != 0) {
    failed = "[ERROR] Failed to soft reset phy.\r\n";
  } else if (drv->config != nullptr && (r = drv->config(bus, addr, interface)) != 0) {
    failed = "[ERROR] Failed to config phy.\r\n";
  } else if (drv->start != nullptr && (r = drv->start(bus, addr)) != 0) {
    failed = "[ERROR] Failed to start phy.\r\n";
  } else if (drv->para_modify != nullptr && (r = drv->para_modify(bus, addr)) != 0) {
    failed = "[ERROR] Failed to para_modify phy.\r\n";
  }
  if (failed != nullptr) {
    log_print(LOG_ERROR, "%s", failed);
    log_print(LOG_ERROR, "[ERROR] Failed to init phy.\r\n");
  }
  return r;
}

}  // namespace

int64_t phy_para_read(const char *key, uint64_t *values, uint32_t room, uint32_t group) {
  const uint32_t n = pcf_get_array(key, values, room);
  // group is a divisor and must not be 0. An empty list passes as 0.
  if (n % group != 0) {
    log_print(LOG_ERROR, "[ERROR] phy_para config not in pairs, num(%u)\r\n", n);
    return -1;
  }
  return n;
}

uint32_t phy_id_of(uint32_t reg2, uint32_t reg3) {
  // Registers 0x001C and 0xC916 give 0x001CC916, and the shift leaves 0x1CC91, the first table
  // row. Stray high bits of reg2 fall out of the 32-bit shift, while those of reg3 have to be
  // masked off.
  return ((reg2 << 16) | (reg3 & 0xFFFFu)) >> 4;
}

const PhyDriver *phy_driver_find(uint32_t id) {
  for (const PhyDriver &drv : g_phy_drivers) {
    if (drv.id == id) return &drv;
  }
  return nullptr;
}

int phy_init(void) {
  log_print(LOG_PROGRESS, "Begin init phy\r\n");
  uint32_t port = 0;
  uint64_t bus = 0;
  uint64_t addr = 0;
  if (!phy_port_find(&port, &bus, &addr)) {
    log_print(LOG_PROGRESS, "Can not read phy config, no need to init\r\n");
    return 0;
  }
  g_phy_dev.mdio_bus = (uint32_t)bus;
  g_phy_dev.phy_addr = (uint32_t)addr;

  auto get_interface = bs_op<BsNetGetMacInterfaceFn>(BS_GROUP_NET, BS_NET_GET_MAC_INTERFACE);
  if (get_interface != nullptr) {
    // A failure here is logged but not fatal; the driver's config step still receives whatever
    // interface holds.
    int r = get_interface(port, &g_phy_dev.interface);
    if (r != 0) log_print(LOG_ERROR, "[ERROR] get mac interface fail.[%d]\r\n", r);
  }

  auto mdio_init = bs_op<BsMdioInitFn>(BS_GROUP_MDIO, BS_MDIO_INIT);
  // Starts at -1 so that a missing init service takes the same failure path as one that returns an
  // error.
  int r = -1;
  if (mdio_init != nullptr) {
    r = mdio_init(g_phy_dev.mdio_bus, kMdioSetting);
    if (r != 0) log_print(LOG_ERROR, "[ERROR] mdio int fail.[%d]\n\r", r);
  }
  if (r != 0) {
    log_print(LOG_ERROR, "[ERROR] Failed to init mdio.\r\n");
    return phy_init_end(r);
  }

  phy_reset_pulse();

  uint32_t id1 = 0;
  uint32_t id2 = 0;
  // Not looked at: what a silent PHY reads as matches no row.
  (void)mdio_read_retry(g_phy_dev.mdio_bus, g_phy_dev.phy_addr, kIdReg1, &id1);
  (void)mdio_read_retry(g_phy_dev.mdio_bus, g_phy_dev.phy_addr, kIdReg2, &id2);
  const uint32_t id = phy_id_of(id1, id2);
  g_phy_dev.driver = phy_driver_find(id);
  if (g_phy_dev.driver == nullptr) {
    log_print(LOG_ERROR, "[ERROR] Failed to get phy drv of phy_id: 0x%x.\r\n", id);
    log_print(LOG_ERROR, "[ERROR] Failed to get phy drv.\r\n");
    log_print(LOG_ERROR, "[ERROR] Failed to init phy.\r\n");
    return phy_init_end(-1);
  }
  r = phy_run_driver(g_phy_dev.driver, g_phy_dev.mdio_bus, g_phy_dev.phy_addr, g_phy_dev.interface);
  if (r != 0) return phy_init_end(r);
  log_print(LOG_PROGRESS, "Init phy success\r\n");
  return 0;
}
