#include "bounded/bounded.h"
#include "loader/storage/env.h"
#include "loader/storage/env_store.h"
#include "platform/platform.h"

namespace {

struct RefusedSetting {
  const char *name;
  const char *value;
};

// Values that would make an address unusable.
constexpr RefusedSetting kRefused[] = {
    {"eth0.ethaddr", "00:00:00:00:00:00"}, {"eth0addr", "00:00:00:00:00:00"}, {"eth1addr", "00:00:00:00:00:00"},
    {"eth2addr", "00:00:00:00:00:00"},     {"eth3addr", "00:00:00:00:00:00"}, {"tsrserverip", "255.255.255.255"},
    {"tsripaddr", "255.255.255.255"},
};

// Name and value must both match, so the listed names can still be set to other values.
bool is_refused(const char *name, const char *value) {
  for (const auto &r : kRefused) {
    if (str_cmp(name, r.name) == 0 && str_cmp(value, r.value) == 0) {
      return true;
    }
  }
  return false;
}

// Where the walk ended and the first entry that name matches.
struct EnvScan {
  uint64_t end;
  int found;
  EnvEntry match;
};

// Walks on after a match because the callers also need the end position. The result describes the
// buffer as it is now and is stale once an entry is removed or added.
EnvScan scan_entries(const char *name) {
  const char *area = reinterpret_cast<const char *>(g_env_store.buffer + g_env_store.header_size);
  EnvScan scan{};
  EnvEntry entry{};
  uint64_t pos = 0;
  for (; env_entry_at(pos, &entry) == 1; pos += entry.length) {
    if (scan.found == 0 && env_match(name, area + entry.offset) != nullptr) {
      scan.found = 1;
      scan.match = entry;
    }
  }
  scan.end = pos;
  return scan;
}

// Move the entries after e down over it; the end mark follows the last
// entry. Returns the new end position.
uint64_t remove_entry(const EnvEntry &e, uint64_t end) {
  uint8_t *area = g_env_store.buffer + g_env_store.header_size;
  const uint64_t data_size = g_env_store.data_size;
  // For entries of 6, 8 and 5 bytes, end is 19. Removing the second leaves a tail of 19 - 14 = 5
  // bytes, which moves to offset 6, and the new end is 11.
  const uint64_t tail = end - (e.offset + e.length);
  if (tail > 0) {
    // Cannot fail: both ranges lie inside the data area.
    (void)memmove_s(area + e.offset, data_size - e.offset, area + e.offset + e.length, tail);
  }
  const uint64_t new_end = end - e.length;
  area[new_end] = 0;
  return new_end;
}

// The caller must have checked the fit. Adding "ip" with value "10" at pos 11 puts the name at 11,
// '=' at 13, the value at 14, its NUL at 16 and the end mark at 17. The next entry would start at
// 17, over that mark.
[[nodiscard]] int append_entry(uint64_t pos, const char *name, uint32_t name_len, const char *value,
                               uint32_t value_len) {
  uint8_t *area = g_env_store.buffer + g_env_store.header_size;
  const uint64_t room = g_env_store.data_size - pos;
  if (memcpy_s(area + pos, room, name, name_len) != EOK) {
    return -1;
  }
  area[pos + name_len] = '=';
  // An empty value skips the copy and is stored as the name followed by '='.
  if (value_len > 0 && memcpy_s(area + pos + name_len + 1, room - name_len - 1, value, value_len) != EOK) {
    return -1;
  }
  area[pos + name_len + 1 + value_len] = 0;
  area[pos + name_len + 2 + value_len] = 0;
  return 0;
}

// Must run after the last change to the data area, so that the checksum is computed over the final
// bytes.
void mark_changed() {
  env_update_crc();
  g_env_store.dirty = 1;
}

}  // namespace

// A null value deletes the entry; deleting a name that is not there also succeeds.
int env_set(const char *name, const char *value) {
  EnvStore &s = g_env_store;
  if (s.ready != 1 || name == nullptr) {
    return -1;
  }
  if (value != nullptr && is_refused(name, value)) {
    log_print(LOG_ERROR, "[ERROR] you can't set %s=%s\n\r", name, value);
    return -1;
  }

  const EnvScan scan = scan_entries(name);
  const char *area = reinterpret_cast<const char *>(s.buffer + s.header_size);
  if (scan.found == 1 && value != nullptr) {
    const char *old = env_match(name, area + scan.match.offset);
    // Setting the same value again leaves dirty alone, which spares a flash write.
    if (str_cmp(old, value) == 0) {
      return 0;
    }
  }

  if (value == nullptr) {
    if (scan.found == 1) {
      (void)remove_entry(scan.match, scan.end);
    }
    mark_changed();
    return 0;
  }

  // Test the fit first, so that an entry that does not fit changes nothing.
  const uint32_t name_len = str_len_safe(name);
  const uint32_t value_len = str_len_safe(value);
  // The 3 extra bytes are '=', the entry's NUL and the end mark.
  const uint64_t needed = static_cast<uint64_t>(name_len) + value_len + 3;
  // The old entry's space counts as free. With a data area of 100 bytes, end at 90 and an old
  // entry of 20, 30 bytes are available, so name and value may total 27 characters.
  const uint64_t end_after_removal = scan.end - (scan.found == 1 ? scan.match.length : 0);
  if (needed > s.data_size - end_after_removal) {
    log_print(LOG_ERROR, "[ERROR] Error: env overflow, \"%s\"\n\r", name);
    return -1;
  }

  uint64_t pos = scan.end;
  if (scan.found == 1) {
    pos = remove_entry(scan.match, scan.end);
  }
  const int ret = append_entry(pos, name, name_len, value, value_len);
  // A partial copy may have overwritten the end mark at pos, so it is put back. The old entry is
  // already gone by then, which is why the store is marked changed on failure too.
  if (ret != 0) {
    uint8_t *data = s.buffer + s.header_size;
    data[pos] = 0;
  }
  mark_changed();
  return ret;
}

int env_set_num(const char *name, uint64_t value, int base) {
  // The largest 64-bit value takes 20 decimal digits, or 18 characters in hex with its prefix,
  // plus the NUL.
  char text[22] = {};
  int written = -1;
  if (base == 10) {
    written = sprintf_s(text, sizeof(text), "%lu", static_cast<unsigned long>(value));
  } else if (base == 16) {
    written = sprintf_s(text, sizeof(text), "0x%lx", static_cast<unsigned long>(value));
  }
  // Also catches a base other than 10 or 16, for which written is still -1.
  if (written <= 0) {
    return -1;
  }
  return env_set(name, text);
}
