// Hash texts of the firmware images and of the measured OS files, kept in
// the environment.
#include "bounded/bounded.h"
#include "loader/boot/check/cc_head.h"
#include "loader/boot/prepare/handoff/handoff.h"
#include "loader/boot/prepare/os_measure.h"
#include "loader/storage/env.h"
#include "platform/platform.h"
#include "platform/system_table.h"

namespace {

constexpr uint32_t kHashTextLen = 65;
constexpr uint32_t kHashEnvLen = 256;

const EfiGuid kEsbcHashGuid = ESBC_HASH_PROTOCOL_GUID_INIT;

const char *const kFileHashKeys[3] = {"kernel_filehash", "initrd_filehash", "dtb_filehash"};

struct FirmwareHash {
  uint32_t index;
  const char *key;
  const char *fail_line;
};
const FirmwareHash kFirmwareHashes[2] = {
    {0, "esbc_filehash", "Can not get esbc hash, ret %d\r\n"},
    {1, "bios_filehash", "Can not get uefi hash, ret %d\r\n"},
};

// "<name>;<pcr>;<hex digest>" into buffer; false after the line.
bool format_hash(const TpmExtendList &list, const TpmExtendEntry &entry, char *buffer) {
  char text[kHashTextLen] = {};
  if (entry.digest == nullptr || hash_to_str(text, kHashTextLen, entry.digest) != 0) {
    log_print(LOG_ERROR, "[ERROR] Hash to string failed\r\n");
    return false;
  }
  if (sprintf_s(buffer, kHashEnvLen, "%s;%u;%s", entry.file_name, list.pcr, text) < 0) {
    log_print(LOG_ERROR, "[ERROR] Format filehash env buffer failed\r\n");
    return false;
  }
  return true;
}

void save_firmware_hash(char *buf, const FirmwareHash &fw) {
  if (memset_s(buf, FW_HASH_TEXT_LEN, FW_HASH_TEXT_LEN) != EOK) return;
  uint32_t len = FW_HASH_TEXT_LEN;
  EsbcHashProtocol *proto = static_cast<EsbcHashProtocol *>(platform_locate_protocol(&kEsbcHashGuid));
  if (proto == nullptr || proto->get_hash == nullptr) {
    log_print(LOG_PROGRESS, "Not locate protocol before get esbc hash info\r\n");
    log_print(LOG_PROGRESS, fw.fail_line, -1);
    return;
  }
  const EfiStatus s = proto->get_hash(proto, fw.index, buf, &len);
  if (s != 0 || buf[FW_HASH_TEXT_LEN - 1] != '\0') {
    log_print(LOG_PROGRESS, fw.fail_line, (int)s);
    return;
  }
  (void)env_set(fw.key, buf);
}

}  // namespace

void save_firmware_hashes(void) {
  char *buf = static_cast<char *>(mem_malloc(FW_HASH_TEXT_LEN));
  if (buf == nullptr) {
    log_print(LOG_ERROR, "[ERROR] Malloc for get bios hash failed\r\n");
    return;
  }
  for (const FirmwareHash &fw : kFirmwareHashes) save_firmware_hash(buf, fw);
  mem_free(buf);
}

int save_os_file_hash(uint32_t count) {
  const TpmExtendList &list = g_os_file_list;
  const uint32_t n = count < list.count ? count : list.count;
  for (uint32_t i = 0; i < n; ++i) {
    char buffer[kHashEnvLen] = {};
    if (!format_hash(list, list.entries[i], buffer)) return -1;
    if (env_set(kFileHashKeys[i], buffer) < 0) {
      log_print(LOG_ERROR, "[ERROR] Save %s hash failed\r\n", kFileHashKeys[i]);
      return -1;
    }
  }
  return 0;
}

int save_ospkg_hash(void) {
  char buffer[kHashEnvLen] = {};
  if (!format_hash(g_os_pkg_list, g_os_pkg_list.entries[0], buffer)) return -1;
  return env_set("ospkg_filehash", buffer);
}
