#include "bounded/bounded.h"
#include "loader/storage/env.h"
#include "loader/storage/env_store.h"
#include "platform/platform.h"

// Returns 1 and fills entry, or 0 at the end of the list. The length includes the NUL, so adding
// it to pos gives the next entry: for "a=1" then "b=2", offsets 0 and 4, with the end at 8. The
// caller must have checked that the store is ready.
int env_entry_at(uint64_t pos, EnvEntry *entry) {
  const EnvStore &s = g_env_store;
  if (pos >= s.data_size) {
    return 0;
  }
  const uint8_t *area = s.buffer + s.header_size;
  if (area[pos] == 0) {
    return 0;
  }
  for (uint64_t i = pos + 1; i < s.data_size; ++i) {
    if (area[i] == 0) {
      entry->offset = pos;
      entry->length = i - pos + 1;
      return 1;
    }
  }
  // No NUL before the end of the area: the entry is not reported, so callers only see terminated
  // strings.
  return 0;
}

const char *env_match(const char *name, const char *entry) {
  for (uint32_t i = 0;; ++i) {
    if (name[i] == '\0') {
      // The '=' test keeps "a" from matching "ab=1".
      return entry[i] == '=' ? entry + i + 1 : nullptr;
    }
    if (name[i] != entry[i]) {
      return nullptr;
    }
    // A name may itself carry '=': "a=9" matches the entry "a=1" and yields "1".
    if (name[i] == '=') {
      return entry + i + 1;
    }
  }
}

const char *env_get(const char *name) {
  const EnvStore &s = g_env_store;
  if (s.ready != 1 || name == nullptr) {
    return nullptr;
  }
  const char *area = reinterpret_cast<const char *>(s.buffer + s.header_size);
  EnvEntry entry{};
  for (uint64_t pos = 0; env_entry_at(pos, &entry) == 1; pos += entry.length) {
    const char *value = env_match(name, area + entry.offset);
    if (value != nullptr) {
      return value;
    }
  }
  return nullptr;
}

int env_get_str(const char *name, char *buf, uint32_t len) {
  const char *value = env_get(name);
  if (value == nullptr || buf == nullptr) {
    return -1;
  }
  const int ret = strcpy_s(buf, len, value);
  if (ret != EOK) {
    log_print(LOG_ERROR, "[ERROR] copy env %s to str error\n\r", name);
  }
  return ret;
}

uint64_t env_get_num(const char *name) {
  const char *value = env_get(name);
  if (value == nullptr) {
    log_print(LOG_PROGRESS, "Can not find env %s\r\n", name != nullptr ? name : "");
    return 0;
  }
  // The whole value: str_to_ulong skips one prefix itself, so "0x0x5" is 0.
  if (value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) {
    return str_to_ulong(value, 16);
  }
  return str_to_ulong(value, 10);
}
