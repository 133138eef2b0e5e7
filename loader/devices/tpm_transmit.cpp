// One TPM command out and its whole response back through the FIFO.
#include "loader/devices/tpm.h"
#include "loader/devices/tpm_cmd.h"
#include "loader/devices/tpm_fifo.h"
#include "loader/devices/tpm_spi.h"
#include "platform/platform.h"

namespace {

// Four attempts have three pauses between them, so a busy TPM is given at least 3 ms before the
// request fails.
constexpr uint32_t kLocalityAttempts = 4;
constexpr uint32_t kLocalityRetryUs = 1000;
// Idle: register valid and establishment set, nothing requested or active.
constexpr uint8_t kAccessIdle = TPM_ACCESS_VALID | TPM_ACCESS_ESTABLISHMENT;
constexpr uint8_t kAccessGranted = TPM_ACCESS_VALID | TPM_ACCESS_ACTIVE_LOCALITY | TPM_ACCESS_ESTABLISHMENT;
// Tag, size and response code.
constexpr uint32_t kResponseHeaderLen = 10;
// The tag takes bytes 0 and 1 and the size bytes 2 to 5, so six bytes are enough to learn the full
// length.
constexpr uint32_t kSizeFieldEnd = 6;

bool localities_idle(void) {
  for (uint32_t l = 0; l < TPM_LOCALITY_COUNT; l++) {
    uint8_t access = 0;
    if (tpm_reg_read(TPM_ACCESS(l), &access) != 0) {
      log_print(LOG_ERROR, "[ERROR] Failed to read tpm for request locality\r\n");
      return false;
    }
    // The whole byte must match: one extra bit, such as an active locality, makes the TPM count as
    // busy. A failed read counts the same way.
    if (access != kAccessIdle) return false;
  }
  return true;
}

bool locality0_granted(void) {
  // The result of the write is not needed, because the access register read back below decides
  // whether the request was granted.
  const uint8_t request = TPM_ACCESS_REQUEST_USE;
  (void)tpm_reg_write(TPM_ACCESS(0), &request);
  uint8_t access = 0;
  if (tpm_reg_read(TPM_ACCESS(0), &access) == 0 && access == kAccessGranted) return true;
  // Withdraws the request, so that it does not stay pending and make the next idle check fail.
  tpm_release_all_locality();
  log_print(LOG_PROGRESS, "TPM locality %d get access = [%04x]\r\n", 0, access);
  return false;
}

uint32_t request_locality0(void) {
  for (uint32_t attempt = 1;; attempt++) {
    if (localities_idle() && locality0_granted()) return 0;
    // Tested before the release and the delay, so the last failed attempt returns without another
    // pause.
    if (attempt == kLocalityAttempts) return TPM_TRANS_TIMEOUT;
    tpm_release_all_locality();
    delay_us(kLocalityRetryUs);
  }
}

// Bytes [from, to) of the response; false when one does not come.
bool read_response(uint8_t *rsp, uint32_t from, uint32_t to) {
  for (uint32_t i = from; i < to; i++) {
    if (tpm_fifo_read_byte(&rsp[i]) != 0) return false;
  }
  return true;
}

uint32_t frame_failed(void) {
  (void)tpm_release_locality(0);
  log_print(LOG_ERROR, "[ERROR] Tpm trans frame failed\r\n");
  return TPM_TRANS_TIMEOUT;
}

}  // namespace

// Runs one exchange in a fixed order: claim locality 0, make the TPM ready, fill the FIFO, start,
// read the response, release. *rsp_len is the room on entry and the response size on success. It
// is set before the rest of the response is read, so after TPM_TRANS_TIMEOUT it may already hold
// the new size.
uint32_t tpm_transmit_frame(const uint8_t *cmd, uint32_t cmd_len, uint8_t *rsp, int *rsp_len) {
  // The signed comparison also turns away negative lengths, which the cast below would make into a
  // huge capacity.
  if (*rsp_len < static_cast<int>(kResponseHeaderLen)) return TPM_TRANS_BUFFER_SMALL;
  const uint32_t capacity = static_cast<uint32_t>(*rsp_len);
  if (request_locality0() != 0) return TPM_TRANS_TIMEOUT;
  if (tpm_send_cmd_ready() != 0) {
    (void)tpm_release_locality(0);
    return TPM_TRANS_TIMEOUT;
  }
  for (uint32_t i = 0; i < cmd_len; i++) {
    (void)tpm_reg_write(TPM_DATA_FIFO, &cmd[i]);
  }
  // Starts execution, so it must follow the last command byte.
  const uint8_t go = TPM_STS_GO;
  (void)tpm_reg_write(TPM_STS, &go);

  if (!read_response(rsp, 0, kSizeFieldEnd)) return frame_failed();
  // The size counts the whole response, header included. With 00 00 00 0C it is 12, and the second
  // read fetches bytes 6 to 11.
  const uint32_t size = be32_at(rsp + 2);
  // Checked before more bytes are stored: at this point rsp holds six bytes and *rsp_len is
  // unchanged.
  if (size > capacity) {
    log_print(LOG_ERROR, "[ERROR] TPM receive buffer is small! len 0x%x, rcvlen 0x%x\r\n", size, capacity);
    log_print(LOG_ERROR, "[ERROR] Tpm trans frame failed\r\n");
    // Locality 0 stays active; the next frame releases it before its request.
    return TPM_TRANS_BUFFER_SMALL;
  }
  // Every response carries at least its header with the response code.
  if (size < kResponseHeaderLen) {
    log_print(LOG_ERROR, "[ERROR] TPM response size 0x%x below its header\r\n", size);
    (void)tpm_release_locality(0);
    log_print(LOG_ERROR, "[ERROR] Tpm trans frame failed\r\n");
    return TPM_TRANS_BUFFER_SMALL;
  }
  *rsp_len = static_cast<int>(size);
  if (!read_response(rsp, kSizeFieldEnd, size)) return frame_failed();

  uint32_t ready = tpm_send_cmd_ready();
  // The response is already complete in rsp, so a failure here is logged and the frame still
  // succeeds.
  if (ready != 0) {
    log_print(LOG_ERROR, "[ERROR] Tpm send commandready fail [%04X]\r\n", ready);
  }
  (void)tpm_release_locality(0);
  return 0;
}
