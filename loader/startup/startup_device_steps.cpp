// Start-up steps over the board's devices: Ethernet PHY, TPM, GPIO pins,
// diagnostics and the TPM's platform hierarchy.
#include "loader/boot/measure_flag.h"
#include "loader/devices/gpio.h"
#include "loader/devices/phy.h"
#include "loader/devices/tpm.h"
#include "loader/startup/dfx.h"
#include "loader/startup/startup_steps.h"
#include "platform/platform.h"

void step_phy(StartupState *state) {
  // Kept rather than logged here; step_tpm must run later to report it, and does so only on its
  // branch without TPM bring-up.
  state->phy_result = phy_init();
}

// Works in two passes over is_tpm_extend_en: any nonzero value makes it read the TPM parameters,
// but only exactly 1 starts the chip. With 2, for example, the parameters are read and logged and
// then the disabled branch runs.
void step_tpm(StartupState *state) {
  log_print(LOG_PROGRESS, "Begin init tpm\r\n");
  uint64_t extend_en = pcf_get_num_or_zero("is_tpm_extend_en");
  TpmConfig params = {};
  if (extend_en != 0) {
    params.present = get_tpm_exist();
    uint64_t interface_type = pcf_get_num_or_zero("tpm_interface_type");
    log_print(LOG_PROGRESS, "TPM interface type is %llu.\r\n", (unsigned long long)interface_type);
    params.interface_type = (uint32_t)interface_type;
    // The SPI bus and chip select are read only for interface type 0; for other types they keep
    // the 0 from the initializer.
    if (interface_type == 0) {
      params.spi_bus = (uint32_t)pcf_get_num_or_zero("tpm_spi_bus");
      params.spi_cs = (uint32_t)pcf_get_num_or_zero("tpm_spi_cs");
    }
  } else {
    log_print(LOG_PROGRESS, "Tpm extend disabled\r\n");
  }

  if (extend_en == 1) {
    params.is_tpm_extend_en = 1;
    int ret = tpm_init(&params);
    if (ret != 0) {
      log_print(LOG_ERROR, "[ERROR] Failed to init tpm, ret is %d\r\n", ret);
      // The reset may come back; the step then logs and ends normally.
      system_reboot();
      log_print(LOG_PROGRESS, "Failed to init chip(ret = %d)\r\n", ret);
    }
  } else {
    log_print(LOG_PROGRESS, "TPM extend disable.\r\n");
    if (state->phy_result != 0) {
      log_print(LOG_PROGRESS, "Failed to init chip(ret = %d)\r\n", state->phy_result);
    }
  }
  log_print(LOG_PROGRESS, "Init chip end\r\n");
}

void step_gpio(StartupState *state) {
  (void)state;
  int ret = 0;
  int unused_ret = unused_gpio_init();
  if (unused_ret != 0) {
    log_print(LOG_ERROR, "[ERROR] failed to set unused gpio, ret %d\r\n", ret);
    ret = -1;
  }
  // Runs whatever the first call returned. Either failure alone sets ret to -1 for the summary
  // line below.
  int iomux_ret = iomux_gpio_init();
  if (iomux_ret != 0) {
    log_print(LOG_ERROR, "[ERROR] failed to set iomux gpio, ret %d\r\n", ret);
    ret = -1;
  }
  if (ret != 0) {
    log_print(LOG_ERROR, "[ERROR] Failed to init gpio(ret = %d)\r\n", ret);
  }
  log_print(LOG_PROGRESS, "Init gpio conf end\r\n");
}

void step_dfx(StartupState *state) {
  (void)state;
  dfx_run();
}

void step_tpm_plat(StartupState *state) {
  (void)state;
  uint64_t plat_enable = 0;
  // Only a successful read of exactly 1 leaves the platform hierarchy alone. A missing key, or a
  // value such as 0 or 2, goes on to the measurement test, and tpm_plat_auth_init runs only when
  // measuring is enabled.
  if (pcf_get_num("tpm_plat_enable", &plat_enable) == 0 && plat_enable == 1) {
    return;
  }
  log_print(LOG_PROGRESS, "Tpm plat_disable is en\r\n");
  if (!tpm_measure_enabled()) {
    return;
  }
  if (tpm_plat_auth_init() != 0) {
    log_print(LOG_ERROR, "[ERROR] Tpm2 bios cfg domain err, %d\r\n", -1);
  }
}
