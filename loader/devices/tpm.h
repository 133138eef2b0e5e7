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

// 0, or the failure's code (-1, 0x1087 or a TPM response code).
[[nodiscard]] int tpm_init(const TpmConfig *cfg);
// 0 or -1.
[[nodiscard]] int tpm_plat_auth_init(void);
// 0; 0xFFFFFFFF when the list is refused; 0x802B0303 when a TPM step fails.
[[nodiscard]] uint32_t tpm_extend_file_hash(const TpmExtendList *list);

#endif
