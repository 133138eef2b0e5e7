// Locality release, command-ready and data-available polls.
#include "loader/devices/tpm_fifo.h"

#include "loader/devices/tpm_spi.h"
#include "platform/platform.h"

namespace {

// This chip shows command ready without stsValid.
constexpr uint8_t kReadyOnBitChip[4] = {0xD1, 0x15, 0x1B, 0x00};

}  // namespace

int tpm_release_locality(uint32_t locality) {
  const uint8_t release = TPM_ACCESS_ACTIVE_LOCALITY;
  return tpm_reg_write(TPM_ACCESS(locality), &release);
}

// A failed release does not stop the loop, so the remaining localities are still tried.
void tpm_release_all_locality(void) {
  log_print(LOG_PROGRESS, "TPM release all locality.\n");
  for (uint32_t l = 0; l < TPM_LOCALITY_COUNT; l++) {
    (void)tpm_release_locality(l);
  }
}

// Picks the bits to require from the chip's four id bytes, read again on each call. With sts 0x40
// the listed chip counts as ready, while another chip needs 0xC0.
int tpm_cmd_ready_check(uint8_t sts) {
  uint8_t id[4] = {0, 0, 0, 0};
  for (uint32_t i = 0; i < 4; i++) {
    // An id byte that cannot be read stays 0 and the common rule applies.
    (void)tpm_reg_read(TPM_DID_VID + i, &id[i]);
  }
  bool ready_on_bit = true;
  for (uint32_t i = 0; i < 4; i++) {
    if (id[i] != kReadyOnBitChip[i]) ready_on_bit = false;
  }
  const uint8_t need = ready_on_bit ? TPM_STS_COMMAND_READY : (TPM_STS_VALID | TPM_STS_COMMAND_READY);
  return (sts & need) == need ? 1 : 0;
}

uint32_t tpm_send_cmd_ready(void) {
  const uint8_t ready = TPM_STS_COMMAND_READY;
  uint8_t sts = 0;
  for (uint32_t round = 0; round < tpm_poll_rounds; round++) {
    (void)tpm_reg_write(TPM_STS, &ready);
    sts = 0;
    if (tpm_reg_read(TPM_STS, &sts) != 0) continue;
    if (tpm_cmd_ready_check(sts) == 1) return 0;
  }
  log_print(LOG_ERROR, "[ERROR] TPM locality %d send command ready error! [%04x]\r\n", 0, sts);
  return TPM_TRANS_TIMEOUT;
}

uint32_t tpm_fifo_read_byte(uint8_t *out) {
  const uint8_t want = TPM_STS_VALID | TPM_STS_DATA_AVAIL;
  for (uint32_t round = 0; round < tpm_poll_rounds; round++) {
    uint8_t sts = 0;
    if (tpm_reg_read(TPM_STS, &sts) != 0 || (sts & want) != want) continue;
    if (tpm_reg_read(TPM_DATA_FIFO, out) == 0) return 0;
  }
  return TPM_TRANS_TIMEOUT;
}
