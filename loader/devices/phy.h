// Ethernet PHY bring-up: the first configured MAC port's PHY is identified
// over MDIO and driven through its chip's driver row.
#ifndef TESSARIN_LOADER_DEVICES_PHY_H
#define TESSARIN_LOADER_DEVICES_PHY_H

#include <stdint.h>

// One chip's operations, each 0 on success; a null one is skipped.
struct PhyDriver {
  uint32_t id;  // ((register 2 << 16) | register 3) >> 4: the revision dropped
  int (*config)(uint32_t bus, uint32_t phy_addr, uint32_t interface);
  int (*start)(uint32_t bus, uint32_t phy_addr);
  int (*soft_reset)(uint32_t bus, uint32_t phy_addr);
  int (*para_modify)(uint32_t bus, uint32_t phy_addr);
};

struct PhyDevice {
  uint32_t interface;  // the MAC interface type the firmware reports; 0 when not reported
  uint32_t mdio_bus;
  uint32_t phy_addr;
  const PhyDriver *driver;
};

extern PhyDevice g_phy_dev;

// The start-up step. 0 when the PHY came up or no port is configured; the
// failing step's code otherwise (logged). Never stops start-up.
[[nodiscard]] int phy_init(void);

// The identifier read from registers 2 and 3.
uint32_t phy_id_of(uint32_t reg2, uint32_t reg3);
// The driver row for an identifier, or null.
const PhyDriver *phy_driver_find(uint32_t id);

// The register list under key, in groups of group numbers: its count (0:
// none), or -1 (logged) when the count is not whole groups.
int64_t phy_para_read(const char *key, uint64_t *values, uint32_t room, uint32_t group);

// Realtek RTL8211.
[[nodiscard]] int rtl8211_soft_reset(uint32_t bus, uint32_t phy);
[[nodiscard]] int rtl8211_config(uint32_t bus, uint32_t phy, uint32_t interface);
[[nodiscard]] int rtl8211_start(uint32_t bus, uint32_t phy);
[[nodiscard]] int rtl8211_para_modify(uint32_t bus, uint32_t phy);

// Motorcomm YT8521: plain registers in the UTP space.
[[nodiscard]] int yt8521_space_select(uint32_t bus, uint32_t phy);
[[nodiscard]] int yt8521_read(uint32_t bus, uint32_t phy, uint32_t reg, uint32_t *value);
[[nodiscard]] int yt8521_write(uint32_t bus, uint32_t phy, uint32_t reg, uint32_t value);
[[nodiscard]] int yt8521_soft_reset(uint32_t bus, uint32_t phy);
[[nodiscard]] int yt8521_reset(uint32_t bus, uint32_t phy);
[[nodiscard]] int yt8521_config(uint32_t bus, uint32_t phy, uint32_t interface);
[[nodiscard]] int yt8521_start(uint32_t bus, uint32_t phy);
[[nodiscard]] int yt8521_para_modify(uint32_t bus, uint32_t phy);

// Marvell 88E1512: every register paged.
[[nodiscard]] int mvl1512_soft_reset(uint32_t bus, uint32_t phy);
[[nodiscard]] int mvl1512_config(uint32_t bus, uint32_t phy, uint32_t interface);
[[nodiscard]] int mvl1512_start(uint32_t bus, uint32_t phy);
[[nodiscard]] int mvl1512_para_modify(uint32_t bus, uint32_t phy);

#endif
