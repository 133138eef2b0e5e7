#include "loader/startup/tessarin_entry.h"

#include "loader/boot/boot_context.h"
#include "loader/startup/app_framework.h"
#include "loader/startup/board_services_locate.h"
#include "loader/startup/reset_record.h"
#include "loader/startup/stage_driver.h"
#include "loader/startup/startup_steps.h"
#include "platform/board_services.h"
#include "platform/platform.h"
#include "platform/system_table.h"

extern "C" EfiStatus tessarin_entry(EfiHandle image, EfiSystemTable *system_table) {
  app_framework_enter(image, system_table);
  if (system_table == nullptr) {
    app_framework_leave();
    return EFI_INVALID_PARAMETER;
  }
  platform_set_system_table(system_table);

  void *const *board_services = board_services_locate(system_table);
  if (board_services == nullptr) {
    console_print("Can not find symbols, system will reboot.\r\n");
    app_framework_leave();
    return EFI_NOT_FOUND;
  }
  bs_table_set(board_services);

  if (system_table->boot_services == nullptr) {
    console_print("Can not find uefi service, system will reboot.\r\n");
    system_reboot();
    app_framework_leave();
    return EFI_UNSUPPORTED;
  }

  startup_steps_run();

  log_print(LOG_PROGRESS, "Boot entry\r\n");
  uint32_t reset_code = boot_stages_run(&g_bt_os, &g_bt_os.func);
  // Called without testing the code: a successful jump does not come back, so getting here means
  // the boot failed, even with code 0.
  boot_fail_reset(reset_code);

  app_framework_leave();
  return EFI_SUCCESS;
}
