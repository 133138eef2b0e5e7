// Board reset and the facts the firmware reports about the board.
#include "platform/board_services.h"
#include "platform/platform.h"

namespace {
constexpr uint32_t kRebootCold = 1;
}  // namespace

void system_reboot(void) {
  log_print(LOG_NOTABLE, "System is reboot ...\r\n");
  BsResetRebootFn reboot = bs_op<BsResetRebootFn>(BS_GROUP_RESET, BS_RESET_REBOOT);
  if (reboot != nullptr) {
    reboot(kRebootCold);
    return;
  }
  log_print(LOG_ERROR, "[ERROR] Failed to reset.\r\n");
}

uint32_t get_boot_area(void) {
  BsBootBootAreaFn area = bs_op<BsBootBootAreaFn>(BS_GROUP_BOOT, BS_BOOT_BOOT_AREA);
  if (area == nullptr) {
    log_print(LOG_ERROR, "[ERROR] Get boot_area func is NULL.\n\r");
    return 0;
  }
  return area();
}

uint32_t get_tpm_exist(void) {
  BsTpmTpmExistFn exist = bs_op<BsTpmTpmExistFn>(BS_GROUP_TPM, BS_TPM_TPM_EXIST);
  if (exist == nullptr) {
    log_print(LOG_ERROR, "[ERROR] Failed to get tpm exist func\r\n");
    return 0;
  }
  return exist();
}
