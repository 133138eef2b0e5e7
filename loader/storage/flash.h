// Checked wrappers over the board firmware's NOR and NAND flash operations.
// Erasing and sector handling are the firmware's business; a successful read
// fills all len bytes and a successful write stores all len bytes.
#ifndef TESSARIN_LOADER_STORAGE_FLASH_H
#define TESSARIN_LOADER_STORAGE_FLASH_H

#include <stdint.h>

// No buffer or a length of 0: nothing is called.
#define FLASH_ERR_NO_BUFFER 0x81200003u

// Read len bytes at offset of NOR device 0 into buf. 0, FLASH_ERR_NO_BUFFER,
// -1 when the service is missing (logged), or the service's nonzero result
// (logged).
[[nodiscard]] int nor_read(void *buf, uint64_t offset, uint64_t len);

// Write len bytes from buf at offset of NOR device 0. Results as nor_read;
// a missing service is not logged.
[[nodiscard]] int nor_write(uint64_t offset, const void *buf, uint64_t len);

// Read len bytes at offset of NAND flash into dst; the read may use the
// region up to border_offset. 0, FLASH_ERR_NO_BUFFER, 0xFFFFFFFF when the
// service is missing, or the service's nonzero result (logged).
[[nodiscard]] uint32_t mtd_read(void *dst, uint64_t offset, uint64_t border_offset, uint64_t len);

#endif
