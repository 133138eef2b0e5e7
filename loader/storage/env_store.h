// The working copy of the flash environment, shared by the env_*.cpp files.
#ifndef TESSARIN_LOADER_STORAGE_ENV_STORE_H
#define TESSARIN_LOADER_STORAGE_ENV_STORE_H

#include <stdint.h>

#define ENV_MODE_CRC32 1u
#define ENV_HEADER_CRC32 8u
#define ENV_HEADER_SHA256 264u
#define ENV_SHA256_DIGEST_OFFSET 8u
#define ENV_DEFAULT_SIZE 0x80000u
#define ENV_REBUILD_VERSION 3u

#define ENV_CHECK_MAIN_BAD 1u
#define ENV_CHECK_BACK_BAD 2u

struct EnvStore {
  uint64_t main_offset;
  uint64_t back_offset;
  uint64_t copy_size;    // "envsize", header included
  uint32_t mode;         // ENV_MODE_CRC32, else SHA-256
  uint32_t header_size;  // ENV_HEADER_CRC32 or ENV_HEADER_SHA256
  uint8_t *buffer;       // header and data area exactly as on flash
  uint64_t data_size;    // copy_size - header_size
  uint32_t ready;
  uint32_t dirty;
  uint32_t check_state;  // ENV_CHECK_* bits
  // ENV_CHECK_* bits of the copies Env_init could not read: saveenv never
  // writes them in this boot, since they may hold what no other copy has.
  uint32_t unread;
};

// The one working copy; boot-time state of the product.
extern EnvStore g_env_store;

// CRC-32 of the data area of a copy laid out as the store says (header of
// header_size, copy_size bytes in all). 0; -1 when the area is empty, too long
// for one CRC pass, or buf is null.
[[nodiscard]] int env_area_crc32(const uint8_t *buf, uint32_t *crc);

// One entry of the data area: offset of its first byte and its length with
// the NUL.
struct EnvEntry {
  uint64_t offset;
  uint64_t length;
};

// The entry that begins at offset pos of the data area: 1 and *entry, or 0
// at the end of the entries (end mark, end of the area, or an entry whose
// NUL lies outside the area, which walks treat as the end).
[[nodiscard]] int env_entry_at(uint64_t pos, EnvEntry *entry);

// Little-endian header fields.
void env_put_le32(uint8_t *p, uint32_t v);
void env_put_le16(uint8_t *p, uint16_t v);
uint32_t env_get_le32(const uint8_t *p);

#endif
