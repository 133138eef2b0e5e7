// MDIO access to a PHY: plain clause 22 registers, the retrying read, the
// paged registers (page select in register 22) and the extended registers
// (address in register 30, data in register 31). All return 0 on success.
#ifndef TESSARIN_LOADER_DEVICES_MDIO_H
#define TESSARIN_LOADER_DEVICES_MDIO_H

#include <stdint.h>

// -1 without a line when the service is missing; the service's code (logged) otherwise.
[[nodiscard]] int mdio_read(uint32_t bus, uint32_t phy, uint32_t reg, uint32_t *value);
[[nodiscard]] int mdio_write(uint32_t bus, uint32_t phy, uint32_t reg, uint32_t value);
// A read that fails or reads 0xFFFF is tried once more after 1 ms; -1 (logged) on a second miss.
[[nodiscard]] int mdio_read_retry(uint32_t bus, uint32_t phy, uint32_t reg, uint32_t *value);
// -1 (logged with the register) when the write fails.
[[nodiscard]] int mdio_write_reg(uint32_t bus, uint32_t phy, uint32_t reg, uint32_t value);
[[nodiscard]] int mdio_ext_write(uint32_t bus, uint32_t phy, uint32_t ext_reg, uint32_t value);
[[nodiscard]] int mdio_ext_read(uint32_t bus, uint32_t phy, uint32_t ext_reg, uint32_t *value);

// Paged access: every call selects its page again.
[[nodiscard]] int phy_page_select(uint32_t bus, uint32_t phy, uint32_t page);
[[nodiscard]] int phy_page_read(uint32_t bus, uint32_t phy, uint32_t page, uint32_t reg, uint32_t *value);
[[nodiscard]] int phy_page_write(uint32_t bus, uint32_t phy, uint32_t page, uint32_t reg, uint32_t value);

#endif
