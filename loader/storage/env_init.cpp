#include "bounded/bounded.h"
#include "loader/storage/env.h"
#include "loader/storage/env_store.h"
#include "loader/storage/flash.h"
#include "platform/platform.h"

EnvStore g_env_store;

namespace {

// Both offsets must be read: a failed lookup must never leave offset 0 and
// let a save overwrite the start of NOR flash.
[[nodiscard]] int read_offsets(EnvStore &s) {
  uint64_t main_offset = 0;
  uint64_t back_offset = 0;
  const int main_ret = pcf_get_num("envmainoffset", &main_offset);
  const int back_ret = pcf_get_num("envbackoffset", &back_offset);
  if (main_ret != 0 || back_ret != 0) {
    log_print(LOG_ERROR, "[ERROR] Failed to get env para.ret = 0x%x\n\r", static_cast<unsigned>(-1));
    return -1;
  }
  s.main_offset = main_offset;
  s.back_offset = back_offset;
  log_print(LOG_PROGRESS, "env_main_offset = 0x%llx, env_back_offset = 0x%llx\r\n",
            static_cast<unsigned long long>(main_offset), static_cast<unsigned long long>(back_offset));
  return 0;
}

// Returns a zeroed block that the caller must free, or null when it cannot be allocated or
// cleared.
uint8_t *alloc_copy(uint64_t size) {
  void *block = mem_malloc(size);
  if (block == nullptr) {
    return nullptr;
  }
  if (memset_s(block, size, size) != EOK) {
    mem_free(block);
    return nullptr;
  }
  return static_cast<uint8_t *>(block);
}

void rebuild_empty(EnvStore &s) {
  log_print(LOG_NOTABLE, "Rebuild env default, version: %d\r\n", static_cast<int>(ENV_REBUILD_VERSION));
  env_put_le16(s.buffer + 4, static_cast<uint16_t>(ENV_REBUILD_VERSION));
  // The size is stored in KiB: the default 0x80000 gives 512.
  env_put_le16(s.buffer + 6, static_cast<uint16_t>(s.copy_size >> 10));
  uint8_t *area = s.buffer + s.header_size;
  const uint64_t len = s.copy_size - s.header_size;
  if (len > 0) {
    // Cannot fail: the whole copy was cleared the same way when allocated.
    (void)memset_s(area, len, len);
  }
  env_update_crc();
  s.dirty = 1;
}

// The two copies must not overlap, or a rebuild writes each over the other;
// nor may a copy run past the end of the flash's address space.
[[nodiscard]] int check_layout(const EnvStore &s, uint64_t size) {
  const uint64_t last = UINT64_MAX - size + 1;
  if (s.main_offset > last || s.back_offset > last) {
    log_print(LOG_ERROR,
              "[ERROR] Env_init fail, env copy runs past the flash: main 0x%llx, back 0x%llx, size 0x%llx\n\r",
              static_cast<unsigned long long>(s.main_offset), static_cast<unsigned long long>(s.back_offset),
              static_cast<unsigned long long>(size));
    return -1;
  }
  const uint64_t gap = s.main_offset < s.back_offset ? s.back_offset - s.main_offset : s.main_offset - s.back_offset;
  if (gap < size) {
    log_print(LOG_ERROR, "[ERROR] Env_init fail, env copies overlap: main 0x%llx, back 0x%llx, size 0x%llx\n\r",
              static_cast<unsigned long long>(s.main_offset), static_cast<unsigned long long>(s.back_offset),
              static_cast<unsigned long long>(size));
    return -1;
  }
  return 0;
}

// Sorts one copy's check into the bad and the unread bits.
void note_check(EnvStore &s, int result, uint32_t bit) {
  if (result == ENV_COPY_UNREAD) {
    s.unread |= bit;
  } else if (result != 0) {
    s.check_state |= bit;
  }
}

void note_unread(const EnvStore &s, uint32_t bit, const char *which) {
  if ((s.unread & bit) != 0) {
    log_print(LOG_ERROR, "[ERROR] Env %s copy could not be read, it is left as it is\n\r", which);
  }
}

bool copy_good(const EnvStore &s, uint32_t bit) {
  return ((s.check_state | s.unread) & bit) == 0;
}

// Used once the main buffer exists. Clearing the pointer and leaving ready unset lets a later
// Env_init start over.
[[nodiscard]] int fail_init(EnvStore &s) {
  if (s.buffer != nullptr) {
    mem_free(s.buffer);
    s.buffer = nullptr;
  }
  return -1;
}

}  // namespace

int Env_check(void *buf, uint64_t offset, uint64_t size) {
  const EnvStore &s = g_env_store;
  // The store's sizes come from Env_init; without them there is no layout.
  if (s.header_size == 0 || size < s.copy_size || s.header_size > s.copy_size) {
    return -1;
  }
  if (nor_read(buf, offset, size) != 0) {
    return ENV_COPY_UNREAD;
  }
  const uint8_t *copy = static_cast<const uint8_t *>(buf);
  if (s.mode == ENV_MODE_CRC32) {
    uint32_t crc = 0;
    if (env_area_crc32(copy, &crc) != 0) {
      log_print(LOG_ERROR, "[ERROR] Check env data error, calc crc failed\r\n");
      return -1;
    }
    return env_get_le32(copy) == crc ? 0 : -1;
  }
  uint8_t digest[SHA256_DIGEST_LEN] = {};
  sha256_calc(copy + s.header_size, s.copy_size - s.header_size, digest);
  for (uint32_t i = 0; i < SHA256_DIGEST_LEN; ++i) {
    if (copy[ENV_SHA256_DIGEST_OFFSET + i] != digest[i]) {
      return -1;
    }
  }
  return 0;
}

int Env_init(void) {
  EnvStore &s = g_env_store;
  if (s.ready == 1) {
    return 0;
  }
  s.check_state = 0;
  s.unread = 0;
  if (read_offsets(s) != 0) {
    return -1;
  }

  uint64_t crc_mode = 0;
  if (pcf_get_num("env_crc", &crc_mode) == 0 && crc_mode == 1) {
    s.mode = ENV_MODE_CRC32;
    s.header_size = ENV_HEADER_CRC32;
  } else {
    s.mode = 0;
    s.header_size = ENV_HEADER_SHA256;
  }

  uint64_t size = 0;
  if (pcf_get_num("envsize", &size) != 0) {
    size = ENV_DEFAULT_SIZE;
  }
  if (s.header_size > size || check_layout(s, size) != 0) {
    return -1;
  }
  s.copy_size = size;

  s.buffer = alloc_copy(size);
  if (s.buffer == nullptr) {
    log_print(LOG_ERROR, "[ERROR] Env_init fail, env buffer malloc fail!\n\r");
    return -1;
  }
  note_check(s, Env_check(s.buffer, s.main_offset, size), ENV_CHECK_MAIN_BAD);

  uint8_t *back = alloc_copy(size);
  if (back == nullptr) {
    log_print(LOG_ERROR, "[ERROR] Env_init fail, env bak buffer malloc fail!\n\r");
    return fail_init(s);
  }
  note_check(s, Env_check(back, s.back_offset, size), ENV_CHECK_BACK_BAD);

  log_print(LOG_PROGRESS, "Env_check result %u", s.check_state);
  note_unread(s, ENV_CHECK_MAIN_BAD, "main");
  note_unread(s, ENV_CHECK_BACK_BAD, "back");
  if (!copy_good(s, ENV_CHECK_MAIN_BAD)) {
    if (copy_good(s, ENV_CHECK_BACK_BAD)) {
      if (memcpy_s(s.buffer, size, back, size) != EOK) {
        mem_free(back);
        return fail_init(s);
      }
    } else if (s.unread != 0) {
      // An empty environment saved over the bad copy could win over the
      // unread one at the next start-up and lose the board's settings.
      log_print(LOG_ERROR, "[ERROR] Env_init fail, no good env copy could be read\n\r");
      mem_free(back);
      return fail_init(s);
    } else {
      rebuild_empty(s);
    }
  }
  mem_free(back);

  s.data_size = size - s.header_size;
  s.ready = 1;
  return 0;
}
