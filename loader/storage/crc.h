// Checksums of the environment copies (CRC-32) and of the OS file heads and
// secure-log records (CRC-16). Long inputs are folded by carry-less
// multiplication where the CPU has it, the rest goes through the tables;
// both give the same result at any alignment and any length.
#ifndef TESSARIN_LOADER_STORAGE_CRC_H
#define TESSARIN_LOADER_STORAGE_CRC_H

#include <stdint.h>

// CRC-32 as in IEEE 802.3 (reflected polynomial 0xEDB88320, initial value and
// final XOR 0xFFFFFFFF) of len bytes at data into *out. Always 0; tests
// neither pointer (data may be null only when len is 0). Zero bytes give 0.
[[nodiscard]] int crc32_calc(const void *data, uint32_t len, uint32_t *out);

// CRC-16/XMODEM (polynomial 0x1021, initial value 0, no reflection, no final
// XOR) of len bytes at data into *out. 0 on success; -1 when data is null or
// len is 0, *out untouched.
[[nodiscard]] int crc16_calc(const void *data, uint32_t len, uint16_t *out);

#endif
