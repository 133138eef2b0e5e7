#include "loader/storage/crc.h"
#include "loader/storage/env.h"
#include "loader/storage/env_store.h"
#include "platform/platform.h"

// Fixes the byte order whatever the host: 0x12345678 is stored as 78 56 34 12.
void env_put_le32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    p[i] = static_cast<uint8_t>(v >> (8 * i));
  }
}

void env_put_le16(uint8_t *p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

uint32_t env_get_le32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

int env_area_crc32(const uint8_t *buf, uint32_t *crc) {
  const EnvStore &s = g_env_store;
  // Equal sizes mean an empty data area, which is refused too.
  if (buf == nullptr || s.header_size >= s.copy_size) {
    return -1;
  }
  const uint64_t len = s.copy_size - s.header_size;
  // crc32_calc takes a 32-bit length; a larger area would be cut short by the cast.
  if (len > 0xFFFFFFFFu) {
    return -1;
  }
  return crc32_calc(buf + s.header_size, static_cast<uint32_t>(len), crc);
}

void env_update_crc(void) {
  EnvStore &s = g_env_store;
  if (s.buffer == nullptr) {
    return;
  }
  if (s.header_size > s.copy_size) {
    // Env_init refuses such sizes; never hash past the buffer.
    log_print(LOG_ERROR, "[ERROR] Invalid env len: 0x%lx, set default: 0lx%lx\n",
              static_cast<unsigned long>(s.copy_size - s.header_size), static_cast<unsigned long>(s.copy_size));
    return;
  }
  const uint64_t len = s.copy_size - s.header_size;
  if (s.mode == ENV_MODE_CRC32) {
    // Computed into a local first, so a failure leaves the old checksum in the header.
    uint32_t crc = 0;
    if (env_area_crc32(s.buffer, &crc) != 0) {
      log_print(LOG_ERROR, "[ERROR] Update env crc error, calc crc failed\r\n");
      return;
    }
    env_put_le32(s.buffer, crc);
    return;
  }
  sha256_calc(s.buffer + s.header_size, len, s.buffer + ENV_SHA256_DIGEST_OFFSET);
}
