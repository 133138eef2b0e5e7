// The table CRCs on a running register: the fallback of the folding code and
// its reference, and its finish (the folded remainder and the tail go through
// here).
#ifndef TESSARIN_LOADER_STORAGE_CRC_TABLE_H
#define TESSARIN_LOADER_STORAGE_CRC_TABLE_H

#include <stdint.h>

// CRC-16/XMODEM register crc advanced over len bytes at p (MSB first, no
// final XOR). len may be 0.
uint16_t crc16_table_update(uint16_t crc, const uint8_t *p, uint64_t len);

// Reflected CRC-32 register reg advanced over len bytes at p; the caller does
// the initial and final inversion. len may be 0.
uint32_t crc32_table_update(uint32_t reg, const uint8_t *p, uint64_t len);

#endif
