// Platform-authorised access to the TPM's NV indices.
#include "bounded/bounded.h"
#include "loader/devices/tpm.h"
#include "loader/devices/tpm_cmd.h"
#include "platform/platform.h"

// Reads and writes NV indices by building a command, sending it with tpm_transmit_frame and
// checking the transport result before the TPM's response code. Both functions authorise with the
// empty platform password, so they have to run before tpm_plat_auth_init replaces it. A read is
// accepted when the TPM reports exactly the requested size and those bytes really arrived.
int tpm_nv_read(uint32_t index, uint32_t offset, uint32_t size, void *out) {
  uint8_t cmd[TPM_CMD_NV_READ_LEN];
  tpm_cmd_nv_read(cmd, index, static_cast<uint16_t>(size), static_cast<uint16_t>(offset));
  uint8_t rsp[TPM_CAP_NV] = {};
  int rsp_len = TPM_CAP_NV;
  if (tpm_transmit_frame(cmd, sizeof(cmd), rsp, &rsp_len) != 0) {
    log_print(LOG_ERROR, "[ERROR] Tpm transmit frame failed!\r\n");
    return -1;
  }
  if (tpm_rsp_code(rsp) != TPM_RC_SUCCESS) return -1;
  // The data must lie inside the response that came.
  const uint32_t data_size = be16_at(rsp + TPM_RSP_NV_DATA_SIZE);
  // The length is tested against 16 before the subtraction, which is unsigned: a 10-byte reply
  // would otherwise wrap to a huge remainder and pass. The 576-byte buffer leaves room for 560
  // data bytes.
  if (data_size != size || static_cast<uint32_t>(rsp_len) < TPM_RSP_NV_DATA ||
      size > static_cast<uint32_t>(rsp_len) - TPM_RSP_NV_DATA) {
    log_print(LOG_ERROR, "[ERROR] Receive buffer size is not euqal to require size...\r\n");
    return -1;
  }
  if (out == nullptr) return 0;
  if (memcpy_s(out, size, rsp + TPM_RSP_NV_DATA, size) != EOK) {
    log_print(LOG_ERROR, "[ERROR] Nv read memcpy failed \r\r");
    return -1;
  }
  return 0;
}

int tpm_nv_write(const uint8_t data[2]) {
  uint8_t cmd[TPM_CMD_NV_WRITE_LEN];
  if (tpm_cmd_nv_write(cmd, data) != EOK) {
    log_print(LOG_ERROR, "[ERROR] Nv write memcpy failed\r\n");
    return -1;
  }
  uint8_t rsp[TPM_CAP_NV] = {};
  int rsp_len = TPM_CAP_NV;
  if (tpm_transmit_frame(cmd, sizeof(cmd), rsp, &rsp_len) != 0) {
    log_print(LOG_ERROR, "[ERROR] Nv write tpm transmit frame failed\r\n");
    return -1;
  }
  uint32_t code = tpm_rsp_code(rsp);
  // A refusal by the TPM arrives as a normal reply, so the transmit result alone does not show
  // that the bytes were stored.
  if (code != TPM_RC_SUCCESS) {
    log_print(LOG_ERROR, "[ERROR] NV write result code incorrect!, responseCode : %x\r\n", code);
    return -1;
  }
  return 0;
}
