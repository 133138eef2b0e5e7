// Paged PHY registers: the page lives in the low byte of register 22.
#include "loader/devices/mdio.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t kPageReg = 22;

}  // namespace

int phy_page_select(uint32_t bus, uint32_t phy, uint32_t page) {
  uint32_t value = 0;
  int r = mdio_read(bus, phy, kPageReg, &value);
  if (r != 0) {
    log_print(LOG_ERROR, "[ERROR] Read phy page addr failed, ret 0x%x\r\n", (unsigned)r);
    return r;
  }
  // Keeps the bits above the page number: a register reading 0x0103 becomes 0x0112 for page 18. A
  // page above 255 is cut to its low byte.
  return mdio_write(bus, phy, kPageReg, (value & 0xFFFFFF00u) | (page & 0xFFu));
}

int phy_page_read(uint32_t bus, uint32_t phy, uint32_t page, uint32_t reg, uint32_t *value) {
  // The page stays selected after the call, so a later plain access to a paged register uses it,
  // not page 0.
  int r = phy_page_select(bus, phy, page);
  if (r != 0) {
    log_print(LOG_ERROR, "[ERROR] Phy read select page %u failed, ret 0x%x\r\n", page, (unsigned)r);
    return r;
  }
  r = mdio_read(bus, phy, reg, value);
  if (r != 0) {
    log_print(LOG_ERROR, "[ERROR] Phy read page %u reg %u failed, ret 0x%x\r\n", page, reg, (unsigned)r);
  }
  return r;
}

int phy_page_write(uint32_t bus, uint32_t phy, uint32_t page, uint32_t reg, uint32_t value) {
  int r = phy_page_select(bus, phy, page);
  // Returning here keeps the value from being written to the same register number on whatever page
  // was selected before.
  if (r != 0) {
    log_print(LOG_ERROR, "[ERROR] Phy write select page %u failed, ret 0x%x\r\n", page, (unsigned)r);
    return r;
  }
  r = mdio_write(bus, phy, reg, value);
  if (r != 0) {
    log_print(LOG_ERROR, "[ERROR] Phy write page %u reg %u value %u failed, ret 0x%x\r\n", page, reg, value,
              (unsigned)r);
  }
  return r;
}
