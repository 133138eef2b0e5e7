// Input access shared by the sliced CRC loops.
#ifndef TESSARIN_LOADER_STORAGE_CRC_BYTES_H
#define TESSARIN_LOADER_STORAGE_CRC_BYTES_H

#include <stdint.h>

// Byte-wise little-endian load: any alignment, any host byte order; compilers
// turn it into one load where that is legal.
inline uint64_t crc_load_le64(const uint8_t *p) {
  return static_cast<uint64_t>(p[0]) | static_cast<uint64_t>(p[1]) << 8 | static_cast<uint64_t>(p[2]) << 16 |
         static_cast<uint64_t>(p[3]) << 24 | static_cast<uint64_t>(p[4]) << 32 | static_cast<uint64_t>(p[5]) << 40 |
         static_cast<uint64_t>(p[6]) << 48 | static_cast<uint64_t>(p[7]) << 56;
}

inline uint32_t crc_byte_at(uint64_t w, int i) {
  return static_cast<uint32_t>(w >> (8 * i)) & 0xFFu;
}

#endif
