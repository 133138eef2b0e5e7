#include "loader/startup/stage_driver.h"

#include "platform/platform.h"

namespace {

struct StageSlot {
  const char *name;
  BootStageFn BootOsTable::*stage;
  uint32_t reset_code;
};

const StageSlot kStageSlots[] = {
    {"g_bt_os.func.init", &BootOsTable::init, 0},
    {"g_bt_os.func.load_os_file", &BootOsTable::load_os_file, RESET_CODE_LOAD_OS_FILE},
    {"g_bt_os.func.unpack_os_file", &BootOsTable::unpack_os_file, RESET_CODE_UNPACK_OS_FILE},
    {"g_bt_os.func.prepare_boot_os", &BootOsTable::prepare_boot_os, 0},
    {"g_bt_os.func.jump_os", &BootOsTable::jump_os, RESET_CODE_JUMP_OS},
};

}  // namespace

uint32_t boot_stages_run(BootOsContext *ctx, const BootOsTable *table) {
  for (const StageSlot &slot : kStageSlots) {
    BootStageFn stage = table->*slot.stage;
    if (stage == nullptr) {
      continue;
    }
    log_print(LOG_PROGRESS, "[BOOT]:Execute %s\r\n", slot.name);
    uint32_t ret = stage(ctx);
    // The stage's own value goes only to the log: load_os_file returning 5 prints [5], and the
    // caller gets 0x81200500.
    if (ret != 0) {
      log_print(LOG_ERROR, "[ERROR] [BOOT]:Execute %s wrong [%x]\r\n", slot.name, ret);
      return slot.reset_code;
    }
  }
  // Also reached when jump_os itself returned 0, so 0 does not tell the caller that an OS is
  // running.
  return 0;
}
