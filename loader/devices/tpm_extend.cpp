// Measurement: each file's SHA-256 digest extended into one PCR, the PCR read
// back and logged.
#include "bounded/bounded.h"
#include "loader/devices/tpm.h"
#include "loader/devices/tpm_cmd.h"
#include "platform/platform.h"

namespace {

// Checks a list of file digests, then for each entry extends the digest into the list's PCR, reads
// that PCR back and logs it. The whole list is checked before the first command because an extend
// cannot be undone. Entries go in list order, and the order shapes the final PCR value, since each
// extend hashes the old value together with the new digest. The first TPM failure ends the run and
// leaves the earlier entries extended.
constexpr uint32_t kExtendMaxFiles = 3;
constexpr uint32_t kExtendMaxPcr = 20;
// The three select bytes of the PCR read command cover 3 * 8 = 24 registers. The list check is
// stricter and stops at PCR 20.
constexpr uint32_t kPcrCount = 24;
constexpr uint32_t kErrFileCount = 0x80E00003u;
constexpr uint32_t kErrPcr = 0x802B0001u;
constexpr uint32_t kErrRefused = 0xFFFFFFFFu;
constexpr uint32_t kErrExtend = 0x802B0303u;

// Returns 0 or a code naming the reason; tpm_extend_file_hash logs that code and hands its own
// caller kErrRefused. An empty list passes.
uint32_t pre_chk(const TpmExtendList *list) {
  if (list == nullptr) return kErrRefused;
  if (list->count > kExtendMaxFiles) {
    log_print(LOG_ERROR, "[ERROR] File cnts err(%d)\r\n", static_cast<int>(list->count));
    return kErrFileCount;
  }
  if (list->pcr > kExtendMaxPcr) {
    log_print(LOG_ERROR, "[ERROR] File pcr(%u) err\r\n", list->pcr);
    return kErrPcr;
  }
  for (uint32_t i = 0; i < list->count; i++) {
    const TpmExtendEntry &e = list->entries[i];
    if (e.file_name == nullptr) {
      log_print(LOG_ERROR, "[ERROR] File name null, idx %u\r\n", i);
      return kErrRefused;
    }
    // Tested after the name, because this message prints the name.
    if (e.digest == nullptr) {
      log_print(LOG_ERROR, "[ERROR] File %s addr null, idx %u\r\n", e.file_name, i);
      return kErrFileCount;
    }
  }
  return 0;
}

bool pcr_extend(uint32_t pcr, const uint8_t *digest) {
  if (digest == nullptr || pcr >= kPcrCount) {
    log_print(LOG_ERROR, "[ERROR] Pcr index error(%u) or digest is null\r\n", pcr);
    return false;
  }
  uint8_t cmd[TPM_CMD_PCR_EXTEND_LEN];
  if (tpm_cmd_pcr_extend(cmd, pcr, digest) != EOK) {
    log_print(LOG_ERROR, "[ERROR] Tpm extend memcpy failed\r\n");
    return false;
  }
  uint8_t rsp[TPM_CAP_PCR] = {};
  int rsp_len = TPM_CAP_PCR;
  if (tpm_transmit_frame(cmd, sizeof(cmd), rsp, &rsp_len) != 0) {
    log_print(LOG_ERROR, "[ERROR] Tpm transmit frame failed\r\n");
    return false;
  }
  // A zero transport result means a reply came, not that the TPM accepted the extend, so the
  // response code is tested separately.
  uint32_t code = tpm_rsp_code(rsp);
  if (code != TPM_RC_SUCCESS) {
    log_print(LOG_ERROR, "[ERROR] Pcr extend result code incorrect!, responseCode: %x\n", code);
    return false;
  }
  return true;
}

bool pcr_read(uint32_t pcr, uint8_t value[TPM_DIGEST_LEN]) {
  uint8_t cmd[TPM_CMD_PCR_READ_LEN];
  tpm_cmd_pcr_read(cmd, pcr);
  uint8_t rsp[TPM_CAP_PCR] = {};
  int rsp_len = TPM_CAP_PCR;
  if (tpm_transmit_frame(cmd, sizeof(cmd), rsp, &rsp_len) != 0) {
    log_print(LOG_ERROR, "[ERROR] Tpm_transmit_frame failed!\r\n");
    return false;
  }
  uint32_t code = tpm_rsp_code(rsp);
  if (code != TPM_RC_SUCCESS) {
    log_print(LOG_ERROR, "[ERROR] Pcr read result code incorrect!, responseCode: %x\r\n", code);
    return false;
  }
  // The digest occupies bytes 30 to 61, so at least 62 of the 64 bytes of capacity must have
  // arrived. Without this test a shorter reply would log the buffer's zeros as a PCR value.
  if (static_cast<uint32_t>(rsp_len) < TPM_RSP_PCR_VALUE + TPM_DIGEST_LEN) {
    log_print(LOG_ERROR, "[ERROR] Pcr read response too short, len %d\r\n", rsp_len);
    return false;
  }
  if (memcpy_s(value, TPM_DIGEST_LEN, rsp + TPM_RSP_PCR_VALUE, TPM_DIGEST_LEN) != EOK) {
    log_print(LOG_ERROR, "[ERROR] Tpm rsv memcpy failed \n\r");
    return false;
  }
  return true;
}

void log_pcr(uint32_t pcr, const uint8_t value[TPM_DIGEST_LEN]) {
  log_print(LOG_PROGRESS, "Pcr %u sha256: ", pcr);
  // Two digits per byte keep leading zeros, giving 64 digits in all.
  for (uint32_t i = 0; i < TPM_DIGEST_LEN; i++) log_print(LOG_PROGRESS, "%02x", value[i]);
  log_print(LOG_PROGRESS, "\r\n");
}

}  // namespace

uint32_t tpm_extend_file_hash(const TpmExtendList *list) {
  uint32_t ret = pre_chk(list);
  if (ret != 0) {
    log_print(LOG_ERROR, "[ERROR] file pre_chk err(0x%08x)\r\n", ret);
    return kErrRefused;
  }
  for (uint32_t j = 0; j < list->count; j++) {
    const TpmExtendEntry &e = list->entries[j];
    uint8_t value[TPM_DIGEST_LEN];
    // The read-back is skipped when the extend fails, and value is filled once both have
    // succeeded. It is logged, not compared with an expected value.
    if (!pcr_extend(list->pcr, e.digest) || !pcr_read(list->pcr, value)) {
      log_print(LOG_ERROR, "[ERROR] %s extend pcr err.", e.file_name);
      return kErrExtend;
    }
    log_pcr(list->pcr, value);
    log_print(LOG_PROGRESS, "Extend %s hash to tpm success\r\n", e.file_name);
  }
  return 0;
}
