// The five boot-file records, read from configuration keys built from each
// record's type name ("kernelloadaddr", "ospkg0addr", "dtb1dir", ...).
#include "bounded/bounded.h"
#include "loader/boot/boot_context.h"
#include "platform/platform.h"

namespace {

// Ample for the longest key: "kernelloadaddr" is 14 characters and the NUL. The helpers receive
// the buffer as a pointer, so they pass this constant where sizeof would give the pointer's size.
constexpr uint32_t kKeyLen = 128;

// Ordered by the BOOT_FILE_ indices. Each name is also the prefix of its configuration keys, so
// renaming one changes every key read for that file.
const char *const kTypeNames[BOOT_FILE_COUNT] = {"boot", "kernel", "initrd", "dtb", "ospkg"};

void clear_key(char *key) {
  (void)memset_s(key, kKeyLen, kKeyLen);
}

// The type name is stored first and stays set even when no file name is configured. For "kernel"
// the key is "kernelname".
void config_name(BootFile *file, uint32_t type, const char *name, char *key) {
  int ret = strcpy_s(file->type_name, sizeof(file->type_name), name);
  if (ret != EOK) {
    log_print(LOG_ERROR, "[ERROR] Copy bootfile typename failed [%x]\r\n", ret);
    return;
  }
  ret = sprintf_s(key, kKeyLen, "%sname", name);
  if (ret < 0) {
    log_print(LOG_ERROR, "[ERROR] Format bootfile typename failed [%x]\r\n", ret);
    return;
  }
  bootfile_str_config_get(key, sizeof(file->file_name), file->file_name);
  log_print(LOG_PROGRESS, "%d filename is: %s\r\n", type, file->file_name);
}

// Main and backup keys carry the area digit, the secure one a word: "dtb0addr", "dtb1addr",
// "dtbsecaddr". A format failure returns at once and leaves the remaining addresses as they were.
void config_area_addrs(BootFile *file, uint32_t type, const char *name, char *key) {
  int ret = sprintf_s(key, kKeyLen, "%s%daddr", name, 0);
  if (ret < 0) {
    log_print(LOG_ERROR, "[ERROR] Format bootfile main area addr failed [%x]\r\n", ret);
    return;
  }
  file->area_addr[BOOT_AREA_MAIN] = pcf_get_num_or_zero(key);

  ret = sprintf_s(key, kKeyLen, "%s%daddr", name, 1);
  if (ret < 0) {
    log_print(LOG_ERROR, "[ERROR] Format bootfile backup area addr failed [%x]\r\n", ret);
    return;
  }
  file->area_addr[BOOT_AREA_BACKUP] = pcf_get_num_or_zero(key);

  ret = sprintf_s(key, kKeyLen, "%ssecaddr", name);
  if (ret < 0) {
    log_print(LOG_ERROR, "[ERROR] Format bootfile secure area addr failed [%x]\r\n", ret);
    return;
  }
  file->area_addr[BOOT_AREA_SECURE] = pcf_get_num_or_zero(key);
  log_print(LOG_PROGRESS, "%d secure area %d\r\n", type, 2);
}

void config_load(BootFile *file, uint32_t type, const char *name, char *key) {
  int ret = sprintf_s(key, kKeyLen, "%sloadaddr", name);
  if (ret < 0) {
    log_print(LOG_ERROR, "[ERROR] Format bootfile loadaddr failed [%x]\r\n", ret);
    return;
  }
  // A missing key gives 0, which marks the file as unused.
  file->load_addr = pcf_get_num_or_zero(key);

  ret = sprintf_s(key, kKeyLen, "%ssize", name);
  if (ret < 0) {
    log_print(LOG_ERROR, "[ERROR] Format bootfile size failed [%x]\r\n", ret);
    return;
  }
  file->max_size = pcf_get_num_or_zero(key);
  log_print(LOG_PROGRESS, "%d size 0x%lx\r\n", type, file->max_size);
}

// Only areas 0 and 1 have a path; the secure area is reached by flash address alone.
void config_dirs(BootFile *file, const char *name, char *key) {
  int ret = sprintf_s(key, kKeyLen, "%s%ddir", name, 0);
  if (ret < 0) {
    log_print(LOG_ERROR, "[ERROR] Format bootfile main area dir failed [%x]\r\n", ret);
    return;
  }
  bootfile_str_config_get(key, sizeof(file->dir[0]), file->dir[0]);

  ret = sprintf_s(key, kKeyLen, "%s%ddir", name, 1);
  if (ret < 0) {
    log_print(LOG_ERROR, "[ERROR] Format bootfile backup area dir failed [%x]\r\n", ret);
    return;
  }
  bootfile_str_config_get(key, sizeof(file->dir[1]), file->dir[1]);
}

}  // namespace

void bootfile_str_config_get(const char *key, uint64_t size, char *field) {
  if (field == nullptr) {
    log_print(LOG_ERROR, "[ERROR] Invalid parameters for %s: len=0x%lx\n\r", key, size);
    return;
  }
  const char *text = pcf_get_string(key);
  // Logged as progress, not as an error, because a string key may be left out.
  if (text == nullptr) {
    log_print(LOG_PROGRESS, "Get string for %s null\r\n", key);
    return;
  }
  uint32_t text_len = str_len(text);
  // Equality fails too, since the NUL needs a byte: a 64-byte field takes 63 characters. Testing
  // before the copy keeps the old value, where a failed strcpy_s would empty the field.
  if (text_len >= size) {
    log_print(LOG_ERROR, "[ERROR] Buffer too short for %s, (%u>=%lu)\r\n", key, text_len, size);
    return;
  }
  int ret = strcpy_s(field, (size_t)size, text);
  if (ret != EOK) {
    log_print(LOG_ERROR, "[ERROR] Copy bootfile configuration to buffer failed: %d\r\n", ret);
  }
}

uint32_t bootfile_config_init(BootOsContext *ctx) {
  char key[kKeyLen];
  for (uint32_t type = 0; type < BOOT_FILE_COUNT; type++) {
    BootFile *file = &ctx->files[type];
    const char *name = kTypeNames[type];

    // One key buffer serves all four helpers and is zeroed before each, so no key carries text
    // from the one before.
    clear_key(key);
    config_name(file, type, name, key);
    clear_key(key);
    config_area_addrs(file, type, name, key);
    clear_key(key);
    config_load(file, type, name, key);
    clear_key(key);
    config_dirs(file, name, key);
    // A fixed count, not a configured one, and set even when a helper above gave up early.
    file->tries = BOOT_FILE_TRIES;
  }
  return 0;
}
