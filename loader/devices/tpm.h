// TPM 2.0 bring-up, platform hierarchy and measurement of the OS files.
#ifndef TESSARIN_LOADER_DEVICES_TPM_H
#define TESSARIN_LOADER_DEVICES_TPM_H

#include <stdint.h>

// The TPM configuration the start-up step hands over; zero until then.
struct TpmConfig {
  uint32_t is_tpm_extend_en;  // 1 = hash and measure the OS files
  uint32_t present;
  uint32_t interface_type;  // 0 = SPI, the only one supported
  uint32_t spi_bus;
  uint32_t spi_cs;
};

struct TpmExtendEntry {
  const char *file_name;
  const uint8_t *digest;  // 32 bytes of SHA-256
  uint32_t slot;          // BootFile index
};

// Up to three files extended into one PCR.
struct TpmExtendList {
  const char *name;
  uint32_t count;
  uint32_t pcr;
  TpmExtendEntry entries[3];
};

// The one TPM configuration, stored by tpm_init; its first word is the
// boot's measurement flag.
extern TpmConfig g_tpm_config;

// The platform NV index whose first byte carries the one-time status bit.
#define TPM_STATUS_NV_INDEX 0x01500018u
#define TPM_STATUS_NV_BIT 0x20u

// Transport results of tpm_transmit_frame.
#define TPM_TRANS_BUFFER_SMALL 0x1003u
#define TPM_TRANS_TIMEOUT 0x1087u

// 0, or the failure's code (-1, 0x1087 or a TPM response code). With no TPM
// fitted the measurement flag becomes 0 and the result is 0.
[[nodiscard]] int tpm_init(const TpmConfig *cfg);
// 0 or -1. The new authorisation is kept nowhere.
[[nodiscard]] int tpm_plat_auth_init(void);
// 0; 0xFFFFFFFF when the list is refused; 0x802B0303 when a TPM step fails.
[[nodiscard]] uint32_t tpm_extend_file_hash(const TpmExtendList *list);

// Send cmd_len bytes and receive the response into rsp. On entry *rsp_len is
// rsp's capacity, on success the response's own size (at least 10, so the
// response code at bytes 6-9 is always there). 0; 0x1003 when the response
// does not fit (capacity below 10, size above the capacity or below 10);
// 0x1087 on a timeout or when no locality is granted.
[[nodiscard]] uint32_t tpm_transmit_frame(const uint8_t *cmd, uint32_t cmd_len, uint8_t *rsp, int *rsp_len);
// TPM2_NV_Read with platform authorisation: 0 when the TPM returned exactly
// size bytes (copied to out unless out is null), else -1.
[[nodiscard]] int tpm_nv_read(uint32_t index, uint32_t offset, uint32_t size, void *out);
// TPM2_NV_Write of two bytes at offset 0 of TPM_STATUS_NV_INDEX: 0 or -1.
[[nodiscard]] int tpm_nv_write(const uint8_t data[2]);

#endif
