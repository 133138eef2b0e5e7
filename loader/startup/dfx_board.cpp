// Diagnostics of the board itself: reset cause, full insertion, board type.
#include "loader/startup/dfx.h"
#include "loader/storage/env.h"
#include "platform/board_services.h"
#include "platform/platform.h"

namespace {

// The 9555-type expander that carries the full-insertion signal.
constexpr uint32_t kFullinBus = 0;
constexpr uint32_t kFullinChip = 0x21;
constexpr uint32_t kFullinReg = 0;
// The test needs both bits: 0xC0 and 0xFF pass, 0x80 and 0x40 do not.
constexpr uint8_t kFullinBits = 0xC0;  // bits 7 and 6 both set: fully inserted
constexpr uint32_t kFailed = (uint32_t)-1;

}  // namespace

// Informational only: it returns 0 even when the service is missing or answers -1, which is taken
// as no cause to print.
uint32_t dfx_rst_cause(void) {
  auto get_cause = bs_op<BsResetGetCauseFn>(BS_GROUP_RESET, BS_RESET_GET_CAUSE);
  if (get_cause != nullptr) {
    int cause = get_cause(0);
    if (cause != -1) {
      log_print(LOG_NOTABLE, "Reset Cause: %d\r\n", cause);
    }
  }
  return 0;
}

uint32_t dfx_fullin(void) {
  if (env_get_num("fullin_detect") == 0) {
    return 0;
  }
  uint8_t status[2] = {0, 0};
  auto i2c_read = bs_op<BsI2cReadFn>(BS_GROUP_I2C, BS_I2C_READ);
  // A missing I2C service becomes -1 and so takes the same path as a failed read.
  int r = (i2c_read != nullptr) ? i2c_read(kFullinBus, kFullinChip, kFullinReg, 1, status, sizeof(status)) : -1;
  if (r != 0) {
    log_print(LOG_ERROR, "[ERROR] I2c read fail.[%d]\n\r", r);
    // Only a negative result ends the check here. A positive one is logged and the status bytes
    // still decide; they start at 0, so bytes the read did not fill count as not inserted.
    if (r < 0) {
      log_print(LOG_ERROR, "[ERROR] Failed to read fullin status from 9555 reg, ret = %d\r\n", r);
      return kFailed;
    }
  }
  if ((status[0] & kFullinBits) == kFullinBits) {
    log_print(LOG_NOTABLE, "Fullin Detect: OK\r\n");
    return 0;
  }
  log_print(LOG_ERROR, "[ERROR] Fullin Detect: FAILED\r\n");
  return kFailed;
}

uint32_t dfx_board_info(void) {
  // Preset so that devm_board_type receives 0xFFFFFFFF when the configuration service is missing.
  uint64_t v = 0xFFFFFFFFu;
  if (pcf_get_num("boardtype", &v) != 0) {
    log_print(LOG_ERROR, "[ERROR] can not find board type.\n\r");
  }
  (void)env_set_num("devm_board_type", (uint32_t)v, 16);
  uint64_t w = 0;
  // The printed type comes from a second read into w; the value already stored in the environment
  // is printed only if that read fails.
  if (pcf_get_num("boardtype", &w) == 0) {
    log_print(LOG_NOTABLE, "Board Type: 0x%llx\r\n", (unsigned long long)w);
  } else {
    log_print(LOG_NOTABLE, "Board Type: 0x%x\r\n", (uint32_t)v);
  }
  return 0;
}
