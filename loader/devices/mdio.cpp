/*
 * Wraps the board's MDIO read and write operations, looked up at each call, and builds the
 * retrying, logging and extended-register accesses on top of them. mdio_read and mdio_write are
 * the two functions here that reach the service.
 */
#include "loader/devices/mdio.h"

#include "platform/board_services.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t kExtAddrReg = 30;
constexpr uint32_t kExtDataReg = 31;
constexpr uint32_t kRetryDelayUs = 1000;
constexpr uint32_t kNoAnswer = 0xFFFF;  // an MDIO bus with no PHY behind the address

// Compares the low 16 bits alone, so bits the service may leave above them do not hide a missing
// answer.
bool answered(int r, uint32_t value) {
  return r == 0 && (value & 0xFFFFu) != kNoAnswer;
}

}  // namespace

int mdio_read(uint32_t bus, uint32_t phy, uint32_t reg, uint32_t *value) {
  auto read = bs_op<BsMdioReadFn>(BS_GROUP_MDIO, BS_MDIO_READ);
  if (read == nullptr) {
    return -1;
  }
  int r = read(bus, phy, reg, value);
  if (r != 0) {
    log_print(LOG_ERROR, "[ERROR] mdio read fail.[%d]\n\r", r);
  }
  return r;
}

int mdio_write(uint32_t bus, uint32_t phy, uint32_t reg, uint32_t value) {
  auto write = bs_op<BsMdioWriteFn>(BS_GROUP_MDIO, BS_MDIO_WRITE);
  if (write == nullptr) {
    return -1;
  }
  int r = write(bus, phy, reg, value);
  if (r != 0) {
    log_print(LOG_ERROR, "[ERROR] mdio write fail.[%d]\n\r", r);
  }
  return r;
}

// value must not be null: it is examined after each attempt. On failure it holds whatever the
// second attempt left there.
int mdio_read_retry(uint32_t bus, uint32_t phy, uint32_t reg, uint32_t *value) {
  int r = mdio_read(bus, phy, reg, value);
  if (answered(r, *value)) {
    return 0;
  }
  delay_us(kRetryDelayUs);
  r = mdio_read(bus, phy, reg, value);
  if (answered(r, *value)) {
    return 0;
  }
  log_print(LOG_ERROR, "[ERROR] Mdio read 0x%x failed.\r\n", reg);
  return -1;
}

int mdio_write_reg(uint32_t bus, uint32_t phy, uint32_t reg, uint32_t value) {
  if (mdio_write(bus, phy, reg, value) != 0) {
    log_print(LOG_ERROR, "[ERROR] Mdio write 0x%x failed.\r\n", reg);
    return -1;
  }
  return 0;
}

// The address must go out before the data. If the address write fails the data write is skipped,
// since it could land in the extended register selected earlier.
int mdio_ext_write(uint32_t bus, uint32_t phy, uint32_t ext_reg, uint32_t value) {
  int r = mdio_write(bus, phy, kExtAddrReg, ext_reg);
  if (r != 0) {
    return r;
  }
  return mdio_write(bus, phy, kExtDataReg, value);
}

int mdio_ext_read(uint32_t bus, uint32_t phy, uint32_t ext_reg, uint32_t *value) {
  int r = mdio_write(bus, phy, kExtAddrReg, ext_reg);
  if (r != 0) {
    return r;
  }
  return mdio_read(bus, phy, kExtDataReg, value);
}
