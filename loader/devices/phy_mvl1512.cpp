// Marvell 88E1512: every register through the page in register 22.
#include "loader/devices/mdio.h"
#include "loader/devices/phy.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t kCopperPage = 0;
constexpr uint32_t kControl = 0;
constexpr uint32_t kAdvertise = 4;
constexpr uint32_t kCopperStatus = 17;
constexpr uint32_t kLedPage = 3;
constexpr uint32_t kLedControl = 16;
constexpr uint32_t kGeneralPage = 18;
constexpr uint32_t kGeneralControl = 20;
constexpr uint32_t kReset = 0x8000;
constexpr uint32_t kLinkUp = 0x400;
// 3000 polls 2 ms apart wait about 6 s for the reset; the 4000 link polls 1 ms apart wait about 4
// s.
constexpr uint32_t kResetPolls = 3000;
constexpr uint32_t kResetPollUs = 2000;
constexpr uint32_t kLinkPolls = 4000;
constexpr uint32_t kLinkPollUs = 1000;
constexpr uint32_t kParaMax = 96;

// Read a paged register, keep the bits outside clear, set the bits in set, write it back.
int modify(uint32_t bus, uint32_t phy, uint32_t page, uint32_t reg, uint32_t clear, uint32_t set) {
  uint32_t v = 0;
  int r = phy_page_read(bus, phy, page, reg, &v);
  if (r != 0) return r;
  // With clear 0x8007 and set 0x8001, a register reading 0x0206 is written back as 0x8201. Callers
  // passing clear as 0 only add bits.
  return phy_page_write(bus, phy, page, reg, (v & ~clear) | set);
}

}  // namespace

int mvl1512_soft_reset(uint32_t bus, uint32_t phy) {
  int r = modify(bus, phy, kCopperPage, kControl, 0, kReset);
  if (r != 0) return r;
  // The reset is finished when the PHY clears the bit by itself. A failed read ends the wait at
  // once with its own code, while running out of polls gives -1.
  for (uint32_t i = 0; i < kResetPolls; ++i) {
    uint32_t v = 0;
    r = phy_page_read(bus, phy, kCopperPage, kControl, &v);
    if (r != 0) return r;
    if ((v & kReset) == 0) return 0;
    delay_us(kResetPollUs);
  }
  log_print(LOG_ERROR, "[ERROR] Wait for Copper Reset timeout\r\n");
  return -1;
}

int mvl1512_config(uint32_t bus, uint32_t phy, uint32_t interface) {
  (void)interface;
  // Each step runs only if the one before it succeeded, and the soft reset comes last, after all
  // the settings are written.
  int r = modify(bus, phy, kGeneralPage, kGeneralControl, 0x8007, 0x8001);
  if (r == 0) r = modify(bus, phy, kCopperPage, kControl, 0, 0x1100);
  if (r == 0) r = modify(bus, phy, kCopperPage, kAdvertise, 0, 0x0C00);
  if (r == 0) r = phy_page_write(bus, phy, kLedPage, kLedControl, 0x101E);
  if (r != 0) return r;
  return mvl1512_soft_reset(bus, phy);
}

int mvl1512_start(uint32_t bus, uint32_t phy) {
  for (uint32_t i = 0; i < kLinkPolls; ++i) {
    uint32_t v = 0;
    // A failed read ends the wait and is reported as link down. The -1 makes phy_run_driver treat
    // the start step as failed, so without a link mvl1512_para_modify is not reached.
    if (phy_page_read(bus, phy, kCopperPage, kCopperStatus, &v) != 0) break;
    if (v & kLinkUp) {
      log_print(LOG_PROGRESS, "PHY link is up\r\n");
      return 0;
    }
    delay_us(kLinkPollUs);
  }
  log_print(LOG_PROGRESS, "PHY link is down\r\n");
  return -1;
}

int mvl1512_para_modify(uint32_t bus, uint32_t phy) {
  uint64_t para[kParaMax] = {};
  const int64_t n = phy_para_read("mvl1512_para", para, kParaMax, 3);
  // An empty list returns 0 and a broken one -1. Otherwise the numbers are triples of page,
  // register and value, at most 32 of them in the buffer.
  if (n <= 0) return (int)n;
  for (int64_t i = 0; i < n; i += 3) {
    int r = phy_page_write(bus, phy, (uint32_t)para[i], (uint32_t)para[i + 1], (uint32_t)para[i + 2]);
    // Stops at the first failure; triples already written stay in effect.
    if (r != 0) {
      log_print(LOG_ERROR, "[ERROR] Phy parameter write failed, ret 0x%x\r\n", (unsigned)r);
      return r;
    }
  }
  return 0;
}
