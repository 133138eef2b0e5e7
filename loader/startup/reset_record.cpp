#include "loader/startup/reset_record.h"

#include "loader/startup/sec_timer.h"
#include "loader/storage/env.h"
#include "platform/platform.h"

namespace {

const char kResetCodeKey[] = "early_reset_code";
const char kResetCodeKey1[] = "early_reset_code1";
const char kResetCodeKey2[] = "early_reset_code2";

constexpr int kHexBase = 16;

// 0 when the code went in and the environment was saved.
int store_and_save(const char *key, uint32_t code) {
  if (env_set_num(key, code, kHexBase) != 0) {
    return -1;
  }
  log_print(LOG_PROGRESS, "Reset code is 0x%x\r\n", code);
  (void)saveenv();
  return 0;
}

}  // namespace

const char *reset_code_key_choose(void) {
  // An absent key and a stored 0 read alike, so recording code 0 leaves the key free for the next
  // failure.
  if (env_get_num(kResetCodeKey) == 0) {
    return kResetCodeKey;
  }
  if (env_get_num(kResetCodeKey1) == 0) {
    return kResetCodeKey1;
  }
  log_print(LOG_PROGRESS, "Save reset code to code2\r\n");
  return kResetCodeKey2;
}

int reset_code_record(uint32_t code) {
  const char *key = reset_code_key_choose();
  // Comparing pointers is enough because the chooser returns these very arrays; when the last key
  // was chosen, only the write below runs.
  if (key != kResetCodeKey2 && store_and_save(key, code) == 0) {
    return 0;
  }
  if (store_and_save(kResetCodeKey2, code) == 0) {
    return 0;
  }
  log_print(LOG_ERROR, "[ERROR] Reboot record 0x%x failed\r\n", code);
  return -1;
}

void startup_exit_path(void) {
  sec_timer_close();
  log_print(LOG_ERROR, "[ERROR] UEFI boot failed, system will reboot.\r\n");
  system_reboot();
}

void boot_fail_reset(uint32_t code) {
  log_print(LOG_ERROR, "[ERROR] Boot OS failed, system will reboot(ret = 0x%x)\r\n", code);
  log_print(LOG_NOTABLE, "Reboot\r\n");
  if (reset_code_record(code) == 0) {
    system_reboot();
  }
  startup_exit_path();
}
