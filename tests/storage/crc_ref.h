// Bitwise CRC definitions, the reference the product's tables are checked
// against and the checksums test fixtures are built with.
#ifndef TESSARIN_TESTS_STORAGE_CRC_REF_H
#define TESSARIN_TESTS_STORAGE_CRC_REF_H

#include <cstddef>
#include <cstdint>
#include <string>

// CRC-32 as in IEEE 802.3.
inline uint32_t crc32_ref(const uint8_t *p, size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int b = 0; b < 8; ++b) crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return crc ^ 0xFFFFFFFFu;
}

// CRC-16/XMODEM.
inline uint16_t crc16_ref(const uint8_t *p, size_t n) {
  uint16_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc = static_cast<uint16_t>(crc ^ (p[i] << 8));
    for (int b = 0; b < 8; ++b) {
      crc = (crc & 0x8000u) ? static_cast<uint16_t>((crc << 1) ^ 0x1021u) : static_cast<uint16_t>(crc << 1);
    }
  }
  return crc;
}

inline uint16_t crc16_ref(const std::string &s) {
  return crc16_ref(reinterpret_cast<const uint8_t *>(s.data()), s.size());
}

#endif
