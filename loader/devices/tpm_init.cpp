// TPM bring-up: SPI set-up, TPM2_Startup, the one-time NV status bit and
// the self test. Any failure is the caller's reason to reset the board.
#include "bounded/bounded.h"
#include "loader/devices/tpm.h"
#include "loader/devices/tpm_cmd.h"
#include "loader/devices/tpm_spi.h"
#include "platform/board_services.h"
#include "platform/platform.h"

namespace {

// spi.init settings for the TPM: 5 MHz, mode 0, word setting 7; the fifth
// argument is the measurement flag.
constexpr uint32_t kSpiMaxHz = 5000000;
constexpr uint32_t kSpiMode = 0;
constexpr uint32_t kSpiSetting = 7;

int tpm_interface_init(void) {
  if (g_tpm_config.interface_type != 0) {
    log_print(LOG_ERROR, "[ERROR] Unsupport tpm interface type:%u\r\n", g_tpm_config.interface_type);
    log_print(LOG_ERROR, "[ERROR] Tpm interface init fail\r\n");
    return -1;
  }
  tpm_spi_target_set(g_tpm_config.spi_bus, g_tpm_config.spi_cs);
  BsSpiInitFn init = bs_op<BsSpiInitFn>(BS_GROUP_SPI, BS_SPI_INIT);
  // Stays -1 when the board offers no SPI init function, so a missing service fails just like a
  // failing one.
  int ret = -1;
  if (init != nullptr) {
    ret = init(g_tpm_config.spi_bus, g_tpm_config.spi_cs, kSpiMaxHz, kSpiMode, g_tpm_config.is_tpm_extend_en,
               kSpiSetting);
    if (ret != 0) log_print(LOG_ERROR, "[ERROR] spi init failed.[%d]\r\n", ret);
  }
  if (ret != 0) {
    log_print(LOG_ERROR, "[ERROR] Init spi failed, [%x]\n\r", ret);
    log_print(LOG_ERROR, "[ERROR] Tpm interface init fail\r\n");
    return -1;
  }
  return 0;
}

// Sends TPM2_Startup and reduces each outcome to 0 or -1; the detailed code reaches the log alone.
int tpm_startup(void) {
  uint8_t rsp[TPM_CAP_STARTUP] = {};
  int rsp_len = TPM_CAP_STARTUP;
  uint32_t ret = tpm_transmit_frame(kTpmCmdStartup, sizeof(kTpmCmdStartup), rsp, &rsp_len);
  bool ok = false;
  if (ret != 0) {
    log_print(LOG_ERROR, "[ERROR] tpm_transmit_frame failed, responseCode = %d\r\n", static_cast<int>(ret));
  } else {
    uint32_t code = tpm_rsp_code(rsp);
    // The TPM gives this code when it has already been started, for instance by an earlier boot
    // stage, so it counts as success.
    if (code == TPM_RC_INITIALIZE) {
      log_print(LOG_PROGRESS, "Tpm has been startup\r\n");
      ok = true;
    } else if (code == TPM_RC_SUCCESS) {
      ok = true;
    } else {
      log_print(LOG_ERROR, "[ERROR] TPM startup code incorrect!, responseCode: %d\r\n", static_cast<int>(code));
    }
  }
  if (ok) return 0;
  log_print(LOG_ERROR, "[ERROR] Tpm2 start up failed, %d\r\n", -1);
  log_print(LOG_ERROR, "[ERROR] Tpm chip active failed [%x]\r\n", -1);
  return -1;
}

// Sets the status bit once; an index that cannot be read is left alone.
int tpm_status_bit_set(void) {
  uint8_t status[2] = {0, 0};
  // With the bit already set nothing is written, which spares the NV memory a write on later
  // boots.
  if (tpm_nv_read(TPM_STATUS_NV_INDEX, 0, sizeof(status), status) == 0 && (status[0] & TPM_STATUS_NV_BIT) != 0) {
    return 0;
  }
  // Reached when the first read failed or the bit was clear. The result must be fresh, since both
  // bytes are written back; if the index still cannot be read, bring-up goes on with 0.
  if (tpm_nv_read(TPM_STATUS_NV_INDEX, 0, sizeof(status), status) != 0) return 0;
  // The other bits and the second byte are kept: 0x01 0x00 is written as 0x21 0x00.
  status[0] |= TPM_STATUS_NV_BIT;
  if (tpm_nv_write(status) != 0) {
    log_print(LOG_ERROR, "[ERROR] Tpm set status nv write failed, %d\r\n", -1);
    log_print(LOG_ERROR, "[ERROR] Tpm2 act err, %d\r\n", -1);
    log_print(LOG_ERROR, "[ERROR] Tpm chip active failed [%x]\r\n", -1);
    return -1;
  }
  return 0;
}

// Prints the ten header bytes of the probe's reply; a successful transmit delivers at least that
// many.
void dump_probe_response(const uint8_t rsp[10]) {
  log_print(LOG_PROGRESS, "[0x%x][0x%x][0x%x][0x%x][0x%x][0x%x][0x%x][0x%x][0x%x][0x%x]\r\n", rsp[0], rsp[1], rsp[2],
            rsp[3], rsp[4], rsp[5], rsp[6], rsp[7], rsp[8], rsp[9]);
}

// Runs the TPM 2.0 self test. The probe's reply takes no part in the verdict and is dumped on
// failure for diagnosis.
int tpm2_self_test(const uint8_t *probe_rsp) {
  uint8_t rsp[TPM_CAP_SELF_TEST] = {};
  int rsp_len = TPM_CAP_SELF_TEST;
  uint32_t ret = tpm_transmit_frame(kTpmCmdSelfTest, sizeof(kTpmCmdSelfTest), rsp, &rsp_len);
  if (ret != 0) {
    log_print(LOG_ERROR, "[ERROR] Tpm transmit frame failed, responseCode = %d\r\n", static_cast<int>(ret));
  } else if (tpm_rsp_code(rsp) != TPM_RC_SUCCESS) {
    log_print(LOG_ERROR, "[ERROR] TPM selftest code incorrect!, responseCode: %d\r\n",
              static_cast<int>(tpm_rsp_code(rsp)));
  } else {
    log_print(LOG_PROGRESS, "TPM full self test success\r\n");
    log_print(LOG_NOTABLE, "Tpm selftest success\r\n");
    return 0;
  }
  dump_probe_response(probe_rsp);
  return -1;
}

// A TPM 1.2 answers the probe with success and reports its result on request.
int tpm12_test_result(uint8_t *rsp) {
  // The reply overwrites the probe's in the caller's buffer, so that buffer must hold
  // TPM_CAP_TPM12 bytes.
  int rsp_len = TPM_CAP_TPM12;
  if (tpm_transmit_frame(kTpmCmdGetTestResult, sizeof(kTpmCmdGetTestResult), rsp, &rsp_len) != 0) {
    log_print(LOG_ERROR, "[ERROR] TPM get test result error!\n");
    return static_cast<int>(TPM_TRANS_TIMEOUT);
  }
  uint32_t code = tpm_rsp_code(rsp);
  // The TPM's own code is handed up unchanged, so the caller can tell a failed test from a
  // transport failure.
  if (code != TPM_RC_SUCCESS) return static_cast<int>(code);
  log_print(LOG_NOTABLE, "Tpm selftest success\r\n");
  return 0;
}

// The TPM 1.2 probe tells the chip's generation: a TPM 2.0 refuses its tag.
int tpm_self_test(void) {
  uint8_t rsp[TPM_CAP_TPM12] = {};
  int rsp_len = TPM_CAP_TPM12;
  int result;
  // Any transport failure is reported as 0x1087, even when the transmit gave another code such as
  // 0x1003.
  if (tpm_transmit_frame(kTpmCmdSelfTestProbe, sizeof(kTpmCmdSelfTestProbe), rsp, &rsp_len) != 0) {
    log_print(LOG_ERROR, "[ERROR] TPM full self test error!\n");
    result = static_cast<int>(TPM_TRANS_TIMEOUT);
  } else {
    uint32_t code = tpm_rsp_code(rsp);
    // 0x1E means the chip rejected the 1.2 tag, so the 2.0 test follows. Success leads to the 1.2
    // result query, and any other code is dumped and becomes the result.
    if (code == TPM_RC_BAD_TAG) {
      result = tpm2_self_test(rsp);
    } else if (code == TPM_RC_SUCCESS) {
      result = tpm12_test_result(rsp);
    } else {
      dump_probe_response(rsp);
      result = static_cast<int>(code);
    }
  }
  if (result != 0) log_print(LOG_ERROR, "[ERROR] Tpm test fail\r\n");
  return result;
}

}  // namespace

// The order matters: the SPI set-up reads the stored configuration, and the TPM refuses NV and
// self-test commands until it has been started. The first failing step ends the bring-up.
int tpm_init(const TpmConfig *cfg) {
  if (memcpy_s(&g_tpm_config, sizeof(g_tpm_config), cfg, sizeof(*cfg)) != EOK) {
    log_print(LOG_ERROR, "[ERROR] Tpm copy cfg fail\r\n");
    return -1;
  }
  if (g_tpm_config.present == 0) {
    log_print(LOG_NOTABLE, "Tpm is not exist\r\n");
    // A missing TPM and a successful bring-up both return 0, so this flag is what tells later code
    // not to measure.
    g_tpm_config.is_tpm_extend_en = 0;
    return 0;
  }
  if (tpm_interface_init() != 0) return -1;
  if (tpm_startup() != 0) return -1;
  if (tpm_status_bit_set() != 0) return -1;
  // The set-up steps fail with -1, whereas this one can also return 0x1087 or a TPM response code.
  return tpm_self_test();
}
