// Start-up steps over the board's own services: configuration database, run
// LED, watchdog, seconds event, time statistics and the banner.
#include "loader/devices/gpio.h"
#include "loader/devices/time_stats.h"
#include "loader/startup/build_info.h"
#include "loader/startup/sec_timer.h"
#include "loader/startup/startup_steps.h"
#include "platform/board_services.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t kPcfInitAll = 0xFFFFFFFFu;
// In the firmware's watchdog units.
constexpr uint32_t kWatchdogFeedTime = 180u;

}  // namespace

// Has to come before the steps that read configuration values, such as step_tpm. A missing init
// operation is handled like a failing one: log, then reset.
void step_pcf_init(StartupState *state) {
  (void)state;
  log_print(LOG_PROGRESS, "Begin to init pcfx\r\n");
  auto pcf_init = bs_op<BsPcfInitFn>(BS_GROUP_PCF, BS_PCF_INIT);
  if (pcf_init == nullptr) {
    log_print(LOG_ERROR, "[ERROR] Initialize the pcfx conf failed. [%d]\r\n", -1);
    system_reboot();
  } else {
    int ret = pcf_init(kPcfInitAll);
    if (ret != 0) {
      log_print(LOG_ERROR, "[ERROR] Pcf config init fail.[%x]\r\n", ret);
      log_print(LOG_ERROR, "[ERROR] Initialize the pcfx conf failed. [%d]\r\n", ret);
      system_reboot();
    }
  }
  // Also reached when a reset above came back, since the sequence carries on in that case.
  log_print(LOG_PROGRESS, "Init pcfx conf success\r\n");
}

void step_run_led(StartupState *state) {
  (void)state;
  runled_init();
  log_print(LOG_PROGRESS, "Init led success\r\n");
}

void step_watchdog(StartupState *state) {
  (void)state;
  auto set_feed_time = bs_op<BsWdtSetFeedTimeFn>(BS_GROUP_WDT, BS_WDT_SET_FEED_TIME);
  // Without the operation the firmware's current feed time stays in force and only the closing
  // line is logged.
  if (set_feed_time != nullptr) {
    int ret = set_feed_time(kWatchdogFeedTime);
    if (ret != 0) {
      log_print(LOG_ERROR, "[ERROR] Wdt clear fail.[%d]\n", ret);
    }
    // Printed in hexadecimal, so 180 shows as 0xb4. The cast matches the 64-bit format.
    log_print(LOG_PROGRESS, "Watchdog feed time modify to 0x%llx\r\n", (unsigned long long)kWatchdogFeedTime);
  }
  log_print(LOG_PROGRESS, "Set clean watchdog time success\r\n");
}

void step_sec_timer(StartupState *state) {
  (void)state;
  // Gives no result back: create and arm failures are logged inside, and the line below is printed
  // either way.
  sec_timer_start();
  log_print(LOG_PROGRESS, "Create timer success\r\n");
}

void step_board_entry(StartupState *state) {
  (void)state;
  log_print(LOG_PROGRESS, "Board entry\r\n");
  // Calls the time statistics start-up after the configuration and seconds event steps have run.
  time_stats_init();
}

void step_banner(StartupState *state) {
  (void)state;
  log_print(LOG_PROGRESS, "BIOS APP Version: %s\r\n", build_version_text());
  log_print(LOG_PROGRESS, "BIOS APP Build Time: %s, %s\r\n", build_date_text(), build_time_text());
  // Area 0 is the main one; any other value is shown as BACKUP.
  log_print(LOG_NOTABLE, "Boot Area: %s\r\n", (get_boot_area() == 0) ? "MAIN" : "BACKUP");
}
