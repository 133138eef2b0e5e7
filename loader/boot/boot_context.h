// The boot context: the one record that every boot stage works on, the
// records of the five boot files and the network parameters of the FTP and
// TFTP sources, and the stage table that the start-up driver walks.
#ifndef TESSARIN_LOADER_BOOT_BOOT_CONTEXT_H
#define TESSARIN_LOADER_BOOT_BOOT_CONTEXT_H

#include <stdint.h>

// Sources of the OS files (configuration number "localboot").
#define LOAD_TYPE_FTP 0u
#define LOAD_TYPE_TFTP 1u
#define LOAD_TYPE_NORFLASH 2u
#define LOAD_TYPE_NANDFLASH 3u
#define LOAD_TYPE_SATA 4u
#define LOAD_TYPE_HIGHMEM 5u
#define LOAD_TYPE_MAX LOAD_TYPE_HIGHMEM

// Indices of BootOsContext.files, in the order of their type names.
#define BOOT_FILE_BOOT 0u
#define BOOT_FILE_KERNEL 1u
#define BOOT_FILE_INITRD 2u
#define BOOT_FILE_DTB 3u
#define BOOT_FILE_OSPKG 4u
#define BOOT_FILE_COUNT 5u

// file_mode 1: one OS package; any other value: kernel, initrd and dtb.
#define FILE_MODE_OSPKG 1u

// Areas: boot_area is main or backup; cur_area may also be the NOR secure area.
#define BOOT_AREA_MAIN 0u
#define BOOT_AREA_BACKUP 1u
#define BOOT_AREA_SECURE 2u
#define BOOT_AREA_COUNT 3u
#define BOOT_DIR_COUNT 2u

#define BOOT_FILE_TEXT_LEN 64u
#define BOOT_FILE_TRIES 3u
#define BOOT_SHA256_LEN 32u
#define BOOTARGS_LEN 1024u

#define NET_TEXT_LEN 20u
#define NET_USER_LEN 32u
#define NET_IF_COUNT 8u

struct BootFile {
  char type_name[BOOT_FILE_TEXT_LEN];            // "boot", "kernel", "initrd", "dtb", "ospkg"
  char file_name[BOOT_FILE_TEXT_LEN];            // name on the FTP/TFTP server
  char dir[BOOT_DIR_COUNT][BOOT_FILE_TEXT_LEN];  // whole ext4 path in area 0 and area 1
  uint64_t load_addr;                            // 0: the file is not used
  uint64_t max_size;                             // head included
  uint64_t length;                               // set once unpacked
  uint64_t area_addr[BOOT_AREA_COUNT];           // flash address, indexed by cur_area
  uint32_t tries;                                // FTP/TFTP attempts
  uint8_t sha256[BOOT_SHA256_LEN];
};

struct NetIfConfig {
  char name[NET_TEXT_LEN];
  char ip[NET_TEXT_LEN];
  char netmask[NET_TEXT_LEN];
  char gateway[NET_TEXT_LEN];
  char mac[NET_TEXT_LEN];
};

struct NetBootParams {
  char server_ip[NET_TEXT_LEN];
  char user[NET_USER_LEN];
  char password[NET_USER_LEN];
  uint32_t if_index;  // always 0
  NetIfConfig ifs[NET_IF_COUNT];
};

struct BootOsContext;

// A boot stage: 0 for success, else a nonzero code.
typedef uint32_t (*BootStageFn)(BootOsContext *ctx);

// The five stages in the order the driver runs them; a null slot is skipped.
struct BootOsTable {
  BootStageFn init;
  BootStageFn load_os_file;
  BootStageFn unpack_os_file;
  BootStageFn prepare_boot_os;
  BootStageFn jump_os;
};

struct BootOsContext {
  uint32_t load_type;
  uint32_t file_mode;
  BootFile files[BOOT_FILE_COUNT];
  NetBootParams net_params;
  uint32_t boot_area;
  uint32_t cur_area;
  uint32_t acpi_boot_flag;      // exactly 1: ACPI boot
  char bootargs[BOOTARGS_LEN];  // kernel command line, NUL-terminated
  uint32_t himem_boot_support;  // exactly 1: high-memory fast path allowed
  BootOsTable func;
};

// All zero at start except its stage table.
extern BootOsContext g_bt_os;

// The init stage: boot area, load type, file mode, ACPI and high-memory
// switches and the five file records from the configuration. Always 0.
[[nodiscard]] uint32_t bt_os_init(BootOsContext *ctx);

// Fill the five BootFile records from the configuration keys built from
// their type names. A missing or malformed value leaves its field 0 or
// empty. Always 0.
[[nodiscard]] uint32_t bootfile_config_init(BootOsContext *ctx);

// Copy the configuration string of key into field (size bytes). The field
// is left as it was when the key is absent or its text has size or more
// characters.
void bootfile_str_config_get(const char *key, uint64_t size, char *field);

#endif
