// Motorcomm YT8521: plain registers in the UTP space (bit 1 of extended
// register 0xA000 clear), extended registers through 30 and 31.
#include "loader/devices/mdio.h"
#include "loader/devices/phy.h"
#include "platform/platform.h"

namespace {

// Brings up the PHY over MDIO; yt8521_read and yt8521_write reach the plain registers and first
// try to put the chip in the UTP space. yt8521_config turns auto downgrade off, soft-resets,
// applies the 10BASE-T fix, then sets the advertisement and resets once more, stopping at the
// first step that fails. yt8521_start waits for negotiation and logs the link, and
// yt8521_para_modify writes the register pairs that phy_para_read supplies. No state is kept in
// memory between calls: it lives in the PHY that bus and phy select.
constexpr uint32_t kControl = 0;
constexpr uint32_t kStatus = 1;
constexpr uint32_t kAdvertise = 4;
constexpr uint32_t kSpecificControl = 20;
constexpr uint32_t kSpaceReg = 0xA000;
constexpr uint32_t kFiberSpace = 0x2;
constexpr uint32_t kSleepControl = 10;  // extended: the 10BASE-T fake link fix
constexpr uint32_t kReset = 0x8000;
constexpr uint32_t kLinkUp = 0x4;
constexpr uint32_t kAnAbility = 0x8;
constexpr uint32_t kAnComplete = 0x20;
constexpr uint32_t kResetPolls = 500;
constexpr uint32_t kAnPolls = 4000;
constexpr uint32_t kPollUs = 1000;
constexpr uint32_t kParaMax = 64;

const char *const kDowngradeFailed = "[ERROR] disable auto downgrade failed [%d]\n\r";
const char *const kFakeLinkFailed = "[ERROR] fix 10bt fake link failed [%d]\n\r";

// Gives yt8521_soft_reset a fixed -1 for its first read; its later reads drop this result and
// return the MDIO code instead.
int read_failed(uint32_t reg, uint32_t value) {
  log_print(LOG_ERROR, "[ERROR] phy soft reset, read %x, value:0x%x failed.\r\n", reg, value);
  return -1;
}

// Steps 1-3 of the configuration: auto downgrade off, then a soft reset.
int disable_auto_downgrade(uint32_t bus, uint32_t phy) {
  uint32_t v = 0;
  int r = yt8521_read(bus, phy, kSpecificControl, &v);
  if (r != 0) {
    // yt8521_read presets the value to all ones, so the log shows 0xffffffff when the failed read
    // stored nothing.
    log_print(LOG_ERROR, "[ERROR] disable auto downgrade, read %x, value:0x%x failed.\r\n", kSpecificControl, v);
  } else if ((r = yt8521_write(bus, phy, kSpecificControl, v & 0xFFDFu)) != 0) {
    log_print(LOG_ERROR, "[ERROR] disable auto downgrade, write %x failed.\r\n", kSpecificControl);
  } else if ((r = yt8521_soft_reset(bus, phy)) != 0) {
    log_print(LOG_ERROR, "[ERROR] disable auto downgrade, phy reset failed [%d]\n\r", r);
  }
  // The step that failed has logged its own line and left its code in r; this adds the summary
  // line. No step runs after a failed one, so the reset is not reached unless the register write
  // succeeded.
  if (r != 0) log_print(LOG_ERROR, kDowngradeFailed, r);
  return r;
}

// Steps 4-5: bit 10 of extended register 10 cleared.
int fix_fake_link(uint32_t bus, uint32_t phy) {
  uint32_t v = 0;
  int r = yt8521_space_select(bus, phy);
  // A failed space selection skips the access and is reported as a failed read of the register.
  if (r == 0) r = mdio_ext_read(bus, phy, kSleepControl, &v);
  if (r != 0) {
    log_print(LOG_ERROR, "[ERROR] fix 10bt fake link, read 0x%x failed.\r\n", kSleepControl);
    log_print(LOG_ERROR, kFakeLinkFailed, r);
    return r;
  }
  r = yt8521_space_select(bus, phy);
  // The other bits go back as they were read: 0x0C10 becomes 0x0810.
  if (r == 0) r = mdio_ext_write(bus, phy, kSleepControl, v & ~0x400u);
  if (r != 0) {
    log_print(LOG_ERROR, "[ERROR] fix 10bt fake link, write 0x%x failed.\r\n", kSleepControl);
    log_print(LOG_ERROR, kFakeLinkFailed, r);
  }
  return r;
}

}  // namespace

// Clears the fiber bit by read-modify-write so the rest of the register survives: 0x3 is written
// back as 0x1. With the bit already clear there is no write, and the result is the read's 0.
int yt8521_space_select(uint32_t bus, uint32_t phy) {
  uint32_t v = 0;
  int r = mdio_ext_read(bus, phy, kSpaceReg, &v);
  if (r != 0 || (v & kFiberSpace) == 0) return r;
  return mdio_ext_write(bus, phy, kSpaceReg, v & ~kFiberSpace);
}

int yt8521_read(uint32_t bus, uint32_t phy, uint32_t reg, uint32_t *value) {
  *value = 0xFFFFFFFFu;
  (void)yt8521_space_select(bus, phy);  // a failure shows in the access that follows
  return mdio_read(bus, phy, reg, value);
}

int yt8521_write(uint32_t bus, uint32_t phy, uint32_t reg, uint32_t value) {
  (void)yt8521_space_select(bus, phy);
  return mdio_write(bus, phy, reg, value);
}

// Sets the self-clearing reset bit on top of the current control value, then polls until the PHY
// drops it. A failed first read, a failed write and a timeout all give -1; a failed read after the
// write gives the MDIO code.
int yt8521_soft_reset(uint32_t bus, uint32_t phy) {
  uint32_t v = 0;
  int r = yt8521_read(bus, phy, kControl, &v);
  if (r != 0) return read_failed(kControl, v);
  if (yt8521_write(bus, phy, kControl, v | kReset) != 0) {
    log_print(LOG_ERROR, "[ERROR] phy soft reset, write %x failed\r\n", kControl);
    return -1;
  }
  // The first read after the write is not looked at.
  if ((r = yt8521_read(bus, phy, kControl, &v)) != 0) {
    (void)read_failed(kControl, v);
    return r;
  }
  // At most 500 rounds of 1000 us, about half a second plus the bus time.
  for (uint32_t i = 0; i < kResetPolls; ++i) {
    if ((r = yt8521_read(bus, phy, kControl, &v)) != 0) {
      (void)read_failed(kControl, v);
      return r;
    }
    if ((v & kReset) == 0) return 0;
    delay_us(kPollUs);
  }
  return -1;
}

int yt8521_reset(uint32_t bus, uint32_t phy) {
  return yt8521_soft_reset(bus, phy);
}

int yt8521_config(uint32_t bus, uint32_t phy, uint32_t interface) {
  (void)interface;
  int r = disable_auto_downgrade(bus, phy);
  if (r == 0) r = fix_fake_link(bus, phy);
  if (r != 0) return r;
  uint32_t v = 0;
  if ((r = yt8521_read(bus, phy, kAdvertise, &v)) != 0) {
    log_print(LOG_ERROR, "[ERROR] phy config, read 0x%x failed, [%d]\n\r", kAdvertise, r);
    return r;
  }
  // 0x1E0 is bits 5 to 8 of the advertisement register: 10 and 100 Mbit/s, each in half and full
  // duplex. They are added to what is already advertised.
  if ((r = yt8521_write(bus, phy, kAdvertise, v | 0x1E0u)) != 0) {
    log_print(LOG_ERROR, "[ERROR] phy config, write 0x%x failed, [%d]\n\r", kAdvertise, r);
    return r;
  }
  if ((r = yt8521_read(bus, phy, kControl, &v)) != 0) {
    log_print(LOG_ERROR, "[ERROR] phy config, read 0x%x failed, [%d]\n\r", kControl, r);
    return r;
  }
  // Clears isolate (0x400) and sets reset (0x8000) with auto-negotiation enable (0x1000), so
  // 0x1540 is written as 0x9140. This reset is started but not polled for completion.
  if ((r = yt8521_write(bus, phy, kControl, (v & ~0x400u) | 0x9000u)) != 0) {
    log_print(LOG_ERROR, "[ERROR] phy config, write 0x%x failed, [%x]\n\r", kControl, (unsigned)r);
    return r;
  }
  return 0;
}

int yt8521_start(uint32_t bus, uint32_t phy) {
  uint32_t v = 0;
  (void)mdio_read_retry(bus, phy, kStatus, &v);
  // Both bits are needed before waiting makes sense: without a link or without the ability to
  // negotiate, completion would not come and the loop would use up its four seconds.
  if ((v & (kLinkUp | kAnAbility)) != (kLinkUp | kAnAbility)) return 0;
  for (uint32_t i = 0; i < kAnPolls; ++i) {
    if (mdio_read_retry(bus, phy, kStatus, &v) == 0 && (v & kAnComplete)) break;
    delay_us(kPollUs);
  }
  // The loop ends the same way on completion and on timeout, so the link bit is read afresh. The
  // outcome goes to the log alone; the result is 0 either way.
  const bool up = mdio_read_retry(bus, phy, kStatus, &v) == 0 && (v & kLinkUp);
  log_print(LOG_PROGRESS, up ? "PHY link is up.\r\n" : "PHY link is down.\r\n");
  return 0;
}

int yt8521_para_modify(uint32_t bus, uint32_t phy) {
  uint64_t para[kParaMax] = {};
  const int64_t n = phy_para_read("yt8521_para", para, kParaMax, 2);
  // Zero entries means nothing to apply and returns 0; a negative count is passed on as the error.
  if (n <= 0) return (int)n;
  // Entries come in pairs, register first and value second, so 64 slots hold 32 pairs. A pair that
  // fails is logged and the next one is still tried.
  for (int64_t i = 0; i < n; i += 2) {
    (void)mdio_ext_write(bus, phy, (uint32_t)para[i], (uint32_t)para[i + 1]);
    uint32_t scratch = 0;
    // Only a failed read-back is reported; the value is not compared.
    if (mdio_ext_read(bus, phy, (uint32_t)para[i], &scratch) != 0) {
      log_print(LOG_ERROR, "[ERROR] failed to write phy 0x%llx to 0x%llx\r\n", (unsigned long long)para[i],
                (unsigned long long)para[i + 1]);
    }
  }
  return 0;
}
