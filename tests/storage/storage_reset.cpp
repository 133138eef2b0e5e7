/*
 * Gives back the heap blocks the two storage globals hold, then overwrites each with a
 * default-constructed value.
 */
#include "tests/storage/storage_reset.h"

#include <cstdint>

#include "platform/platform.h"
#include "loader/storage/env_store.h"
#include "loader/storage/sec_log.h"
#include "loader/storage/sec_log_ctx.h"

void storage_test_reset() {
  if (g_env_store.buffer != nullptr) {
    mem_free(g_env_store.buffer);
  }
  g_env_store = EnvStore{};
  // Bases count as heap pointers only with RAM media.
  if (g_sec_log.media == SEC_LOG_MEDIA_RAM) {
    for (uint64_t base : g_sec_log.area_base) {
      if (base != 0) mem_free(reinterpret_cast<void *>(static_cast<uintptr_t>(base)));
    }
  }
  g_sec_log = SecureLogCtx{};
}
