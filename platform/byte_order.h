// Big-endian fields (OS file heads, device-tree cells, TPM commands) read
// and written byte by byte: any alignment, any host byte order.
#ifndef TESSARIN_LOADER_PLATFORM_BYTE_ORDER_H
#define TESSARIN_LOADER_PLATFORM_BYTE_ORDER_H

#include <stdint.h>

inline uint16_t be16_at(const uint8_t *b) {
  return (uint16_t)((uint16_t)b[0] << 8 | (uint16_t)b[1]);
}

inline uint32_t be32_at(const uint8_t *b) {
  return (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | (uint32_t)b[3];
}

inline void put_be16(uint8_t *b, uint16_t v) {
  b[0] = (uint8_t)(v >> 8);
  b[1] = (uint8_t)v;
}

inline void put_be32(uint8_t *b, uint32_t v) {
  b[0] = (uint8_t)(v >> 24);
  b[1] = (uint8_t)(v >> 16);
  b[2] = (uint8_t)(v >> 8);
  b[3] = (uint8_t)v;
}

#endif
