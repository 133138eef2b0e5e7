// The platform hierarchy gets a random authorisation from the TPM's own
// generator that nobody keeps: nothing can use the platform hierarchy again
// until the next TPM2_Startup(CLEAR).
#include <openssl/crypto.h>

#include "bounded/bounded.h"
#include "loader/devices/tpm.h"
#include "loader/devices/tpm_cmd.h"
#include "platform/platform.h"

namespace {

// 0 with 32 random bytes at rsp + TPM_RSP_RANDOM, else -1.
int tpm_get_random(uint8_t rsp[TPM_CAP_RANDOM]) {
  int rsp_len = TPM_CAP_RANDOM;
  uint32_t ret = tpm_transmit_frame(kTpmCmdGetRandom, sizeof(kTpmCmdGetRandom), rsp, &rsp_len);
  if (ret != 0) {
    log_print(LOG_ERROR, "[ERROR] Send random_get err, err = 0x%x\r\n", ret);
    return -1;
  }
  uint32_t code = tpm_rsp_code(rsp);
  uint32_t size = be16_at(rsp + TPM_RSP_RANDOM_SIZE);
  // The bytes must also have come: a short response would leave zeros.
  if (code != TPM_RC_SUCCESS || size != TPM_PLAT_AUTH_LEN ||
      static_cast<uint32_t>(rsp_len) < TPM_RSP_RANDOM + TPM_PLAT_AUTH_LEN) {
    log_print(LOG_ERROR, "[ERROR] Get random err, len: %u, err: 0x%x\r\n", size, code);
    return -1;
  }
  return 0;
}

int tpm_change_plat_auth(uint8_t cmd[TPM_CMD_CHANGE_AUTH_LEN]) {
  uint8_t rsp[TPM_CAP_RANDOM] = {};
  int rsp_len = TPM_CAP_RANDOM;
  uint32_t ret = tpm_transmit_frame(cmd, TPM_CMD_CHANGE_AUTH_LEN, rsp, &rsp_len);
  if (ret != 0) {
    log_print(LOG_ERROR, "[ERROR] Send change auth err, err = 0x%x\r\n", ret);
    return -1;
  }
  uint32_t code = tpm_rsp_code(rsp);
  if (code != TPM_RC_SUCCESS) {
    log_print(LOG_ERROR, "[ERROR] Init auth err, err: 0x%x\r\n", code);
    return -1;
  }
  return 0;
}

}  // namespace

int tpm_plat_auth_init(void) {
  uint8_t rsp[TPM_CAP_RANDOM] = {};
  uint8_t cmd[TPM_CMD_CHANGE_AUTH_LEN];
  tpm_cmd_change_auth_header(cmd);
  int result = tpm_get_random(rsp);
  if (result == 0) {
    int copied =
        memcpy_s(cmd + TPM_CMD_CHANGE_AUTH_NEW_AUTH, TPM_PLAT_AUTH_LEN, rsp + TPM_RSP_RANDOM, TPM_PLAT_AUTH_LEN);
    int cleared = memset_s(rsp, sizeof(rsp), sizeof(rsp));
    if (copied != EOK || cleared != EOK) {
      log_print(LOG_ERROR, "[ERROR] Copy and clear random err, err = 0x%x\r\n", copied + cleared);
      // A failed copy would send an all-zero (or partial) authorisation.
      result = -1;
    }
  }
  if (result == 0) result = tpm_change_plat_auth(cmd);
  // The value is secret: no copy outlives this call.
  OPENSSL_cleanse(rsp, sizeof(rsp));
  OPENSSL_cleanse(cmd, sizeof(cmd));
  return result;
}
