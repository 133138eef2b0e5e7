// The QEMU virt board firmware: what its parts share. One image, one thread;
// the state lives in g_board, set up once by efi_main.
#ifndef TESSARIN_TARGET_QEMU_BOARD_BOARD_H
#define TESSARIN_TARGET_QEMU_BOARD_BOARD_H

#include <stdint.h>

#include "platform/board_services.h"
#include "target/qemu-board/efi_boot.h"

#define QB_MAX_ENTRIES 160u
#define QB_MAX_VALUES 8u
#define QB_MAX_DDR 8u
#define QB_MAX_AREAS 8u

// One line of the configuration file. Texts point into the file's buffer.
struct QbEntry {
  const char *kind;  // "num", "str", "arr" (pcf) or "board"
  const char *name;
  const char *text;  // str: the rest of the line
  uint32_t count;    // numbers parsed from text (num: 1, arr: n)
  uint64_t values[QB_MAX_VALUES];
};

struct QbArea {
  const char *name;
  uint64_t base;
  uint64_t size;
};

struct QbBoard {
  EfiHandle image;
  EfiSystemTable *st;
  EfiBootServices *bs;
  EfiFileProtocol *root;
  EfiFileProtocol *nor;
  EfiFileProtocol *nand;
  EfiFileProtocol *log;
  uint64_t nor_size;
  uint64_t nand_size;
  QbEntry entries[QB_MAX_ENTRIES];
  uint32_t entry_count;
  QbArea areas[QB_MAX_AREAS];  // load and reserved areas, as reserved
  uint32_t area_count;
  uint64_t tis_base;
  uint32_t tpm_spi_bus;
  uint32_t tpm_spi_cs;
  uint64_t counter_start;
};

extern QbBoard g_board;

// Console lines of the firmware itself, prefixed "qemu-board: ".
void qb_print(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Files on the board's own volume.
[[nodiscard]] EfiStatus qb_open(const char *name, uint64_t mode, EfiFileProtocol **file);
[[nodiscard]] EfiStatus qb_file_size(EfiFileProtocol *file, uint64_t *size);
[[nodiscard]] EfiStatus qb_read_at(EfiFileProtocol *file, uint64_t offset, void *buf, uint64_t len);
[[nodiscard]] EfiStatus qb_write_at(EfiFileProtocol *file, uint64_t offset, const void *buf, uint64_t len);
// The whole file in a pool buffer with a NUL after it; the caller frees it.
[[nodiscard]] EfiStatus qb_read_file(const char *name, char **data, uint64_t *size);
// Flushes the written files before the machine resets or the kernel starts.
void qb_flush_files(void);

// The configuration file ("board.cfg"): parsed in place.
[[nodiscard]] bool qb_config_parse(char *text);
const QbEntry *qb_config_find(const char *kind, const char *name);
// A board number, or fallback when the key is absent.
uint64_t qb_board_num(const char *name, uint64_t fallback);

// An operation's slot value.
template <typename Fn>
inline void *qb_op(Fn fn) {
  return reinterpret_cast<void *>(fn);
}

// The groups; each fills its operation slots.
void qb_fill_storage(void **nor, void **nand);
void qb_fill_config(void **pcf, void **ddr, void **boot, void **tpm);
void qb_fill_time(void **counter, void **timer, void **sys);
void qb_fill_system(void **reset, void **log, void **rng);
void qb_fill_fdt(void **fdt);
void qb_fill_spi(void **spi);

// Reserves the configuration's load and reserved areas; false after a line
// naming the area the firmware already holds.
[[nodiscard]] bool qb_reserve_areas(void);
const QbArea *qb_area(const char *name);

// Prints PCR 13 of the SHA-256 bank, read from the TIS registers.
void qb_print_pcr13(void);

// The kernel hand-off (device tree).
int qb_boot_linux_fdt(const BootLinuxParams *params);

// Cleans [base, base + size) from the data cache to the point of coherency.
void qb_clean_dcache(uint64_t base, uint64_t size);
// Turns the MMU and caches off and enters the kernel with x0 = tree; never returns.
extern "C" [[noreturn]] void qb_enter_kernel(uint64_t tree, uint64_t entry);

#endif
