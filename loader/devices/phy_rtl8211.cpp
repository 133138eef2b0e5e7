// Realtek RTL8211: the page lives in register 31; writes only log their
// failures unless said otherwise.
#include "loader/devices/mdio.h"
#include "loader/devices/phy.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t kControl = 0;
constexpr uint32_t kStatus = 1;
constexpr uint32_t kPageReg = 31;
constexpr uint32_t kReset = 0x8000;
constexpr uint32_t kAnAbility = 0x8;
constexpr uint32_t kLinkUp = 0x4;
constexpr uint32_t kAnComplete = 0x20;
// With the 1 ms pause below, this bounds the reset wait to about 500 ms and the auto-negotiation
// wait to about 4 seconds, plus the time of the reads.
constexpr uint32_t kResetPolls = 500;
constexpr uint32_t kAnPolls = 4000;
constexpr uint32_t kPollUs = 1000;
constexpr uint32_t kParaMax = 96;
// The interface type whose delay line register is set.
constexpr uint32_t kDelayedInterface = 2;

int restart_failed(void) {
  log_print(LOG_ERROR, "[ERROR] Failed to restart auto negoation.\r\n");
  return -1;
}

// Restart auto-negotiation and, when the link reads up or the read fails,
// wait for it to complete. 0, or -1 (logged).
int restart_autoneg(uint32_t bus, uint32_t phy) {
  uint32_t v = 0;
  // The bits are ORed into the value just read, so the remaining control settings survive the
  // restart.
  if (mdio_read_retry(bus, phy, kControl, &v) != 0 || mdio_write_reg(bus, phy, kControl, v | 0x1200) != 0) {
    return restart_failed();
  }
  uint32_t status = 0;
  // Only a good read that shows no link returns early, since there may be no partner to negotiate
  // with; the caller still gets 0.
  if (mdio_read_retry(bus, phy, kStatus, &status) == 0 && (status & kLinkUp) == 0) return 0;
  for (uint32_t i = 0; i < kAnPolls; ++i) {
    // Inside the loop a failed read, already retried once, ends the wait instead of using up
    // another poll.
    if (mdio_read_retry(bus, phy, kStatus, &status) != 0) return restart_failed();
    if (status & kAnComplete) return 0;
    delay_us(kPollUs);
  }
  return restart_failed();
}

}  // namespace

int rtl8211_soft_reset(uint32_t bus, uint32_t phy) {
  uint32_t v = 0;
  if (mdio_read_retry(bus, phy, kControl, &v) != 0) return -1;
  (void)mdio_write_reg(bus, phy, kControl, v | kReset);
  (void)mdio_read_retry(bus, phy, kControl, &v);
  // Here a failed read counts as not ready yet and polling continues, since the PHY may not answer
  // while it resets.
  for (uint32_t i = 0; i < kResetPolls; ++i) {
    if (mdio_read_retry(bus, phy, kControl, &v) == 0 && (v & kReset) == 0) return 0;
    delay_us(kPollUs);
  }
  return -1;
}

int rtl8211_config(uint32_t bus, uint32_t phy, uint32_t interface) {
  (void)mdio_write_reg(bus, phy, kControl, kReset);
  // This interface type alone gets one extra bit in register 17 of page 0x0D08. Register numbers
  // mean something only together with the page last written to register 31, so the page writes
  // must stay in front of the accesses they serve.
  if (interface == kDelayedInterface) {
    (void)mdio_write_reg(bus, phy, kPageReg, 0x0D08);
    uint32_t v = 0;
    if (mdio_read_retry(bus, phy, 17, &v) != 0) return -1;
    (void)mdio_write_reg(bus, phy, 17, v | 0x100);
    (void)mdio_write_reg(bus, phy, kPageReg, 0);
  }
  (void)mdio_write_reg(bus, phy, kPageReg, 0x0D04);
  (void)mdio_write_reg(bus, phy, 16, 0x617F);
  (void)mdio_write_reg(bus, phy, kPageReg, 0);
  return 0;
}

// Page 0 is selected first so that register 1 is the standard status register. Auto-negotiation is
// restarted only if the status says the PHY supports it. A link that is down is merely logged and
// still gives 0, unlike in mvl1512_start, so rtl8211_para_modify runs without a cable too.
int rtl8211_start(uint32_t bus, uint32_t phy) {
  (void)mdio_write_reg(bus, phy, kPageReg, 0);
  uint32_t status = 0;
  if (mdio_read_retry(bus, phy, kStatus, &status) != 0) return restart_failed();
  if ((status & kAnAbility) && restart_autoneg(bus, phy) != 0) return -1;
  (void)mdio_write_reg(bus, phy, kPageReg, 1);
  // Cleared so that the earlier status cannot be taken for a link; a failed read is reported as
  // down.
  status = 0;
  const bool up = mdio_read_retry(bus, phy, kStatus, &status) == 0 && (status & kLinkUp);
  log_print(LOG_PROGRESS, up ? "PHY link is up.\r\n" : "PHY link is down.\r\n");
  (void)mdio_write_reg(bus, phy, kPageReg, 0x0A43);
  (void)mdio_write_reg(bus, phy, kPageReg, 0);
  return 0;
}

// Triples of page, register and value are applied in list order. A failed write does not stop the
// rest or change the result; only a count that is not a multiple of 3 gives -1.
int rtl8211_para_modify(uint32_t bus, uint32_t phy) {
  uint64_t para[kParaMax] = {};
  const int64_t n = phy_para_read("rtl8211_para", para, kParaMax, 3);
  if (n <= 0) return (int)n;
  for (int64_t i = 0; i < n; i += 3) {
    (void)mdio_write_reg(bus, phy, kPageReg, (uint32_t)para[i]);
    (void)mdio_write_reg(bus, phy, (uint32_t)para[i + 1], (uint32_t)para[i + 2]);
  }
  (void)mdio_write_reg(bus, phy, kPageReg, 0);
  return 0;
}
