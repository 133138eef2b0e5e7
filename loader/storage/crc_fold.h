// CRCs by carry-less multiplication (PCLMULQDQ on x86-64, PMULL on AArch64).
//
// How it works: a message M is a polynomial over GF(2); CRC-16/XMODEM is
// M(x)*x^16 mod P and the reflected CRC-32 the same in bit-reversed order
// with the register's inversion folded into the first 32 message bits. Only
// M mod P matters, so the bulk of M is kept as 128-bit remainders that stay
// congruent to it: a 128-bit block A = H*x^64 + L followed by d more bits
// becomes A*x^d = H*(x^(d+64) mod P) + L*(x^d mod P), two 64x(16 or 32)-bit
// carry-less products, XORed into the block d bits further on. Several lanes
// run side by side (d = lanes*128) and are merged at the end with d = 128.
// The last remainder is written back as 16 message bytes and, with the tail,
// run through the table code, which does the final reduction.
//
// Reflected order: a register bit i holds the coefficient of x^(127-i), and
// the carry-less product of two such 64-bit values comes out multiplied by
// x once more, so the reflected constants are x^(d+63) and x^(d-1) mod P.
#ifndef TESSARIN_LOADER_STORAGE_CRC_FOLD_H
#define TESSARIN_LOADER_STORAGE_CRC_FOLD_H

#include <stdint.h>

#include "loader/storage/crc_table.h"

// Lanes folded side by side, and the shortest input worth folding (shorter
// ones go to the tables).
constexpr uint32_t kCrcFoldLanes = 8;
constexpr uint64_t kCrcFoldMin = 2u * kCrcFoldLanes * 16u;

// x^n mod P, P = x^deg + poly (poly without its top term); bit j of the
// result is the coefficient of x^j.
constexpr uint64_t crc_xpow_mod(uint32_t n, uint64_t poly, uint32_t deg) {
  uint64_t r = 1;
  const uint64_t top = uint64_t{1} << deg;
  for (uint32_t i = 0; i < n; ++i) {
    r <<= 1;
    if (r & top) r ^= top | poly;
  }
  return r;
}

constexpr uint64_t crc_reflect64(uint64_t v) {
  uint64_t r = 0;
  for (int i = 0; i < 64; ++i) r |= ((v >> i) & 1u) << (63 - i);
  return r;
}

// One fold distance: k[0] multiplies the block's low 64-bit word, k[1] its
// high word (words as the register holds them after the load).
struct CrcFoldPair {
  uint64_t k[2];
};

struct CrcFoldConsts {
  CrcFoldPair lanes;  // d = kCrcFoldLanes * 128
  CrcFoldPair one;    // d = 128
};

// MSB-first: the byte-swapped block has its first bytes in the high word.
constexpr CrcFoldPair crc_fold_pair_msb(uint32_t d, uint64_t poly, uint32_t deg) {
  return {{crc_xpow_mod(d, poly, deg), crc_xpow_mod(d + 64, poly, deg)}};
}

// Reflected: the first bytes sit in the low word.
constexpr CrcFoldPair crc_fold_pair_reflected(uint32_t d, uint64_t poly, uint32_t deg) {
  return {{crc_reflect64(crc_xpow_mod(d + 63, poly, deg)), crc_reflect64(crc_xpow_mod(d - 1, poly, deg))}};
}

constexpr uint64_t kCrc16FoldPoly = 0x1021u;
constexpr uint64_t kCrc32FoldPoly = 0x04C11DB7u;  // unreflected form of 0xEDB88320

constexpr CrcFoldConsts kCrc16Fold = {crc_fold_pair_msb(kCrcFoldLanes * 128, kCrc16FoldPoly, 16),
                                      crc_fold_pair_msb(128, kCrc16FoldPoly, 16)};
constexpr CrcFoldConsts kCrc32Fold = {crc_fold_pair_reflected(kCrcFoldLanes * 128, kCrc32FoldPoly, 32),
                                      crc_fold_pair_reflected(128, kCrc32FoldPoly, 32)};

// The widest carry-less multiply this CPU offers the folding code: none, the
// 128-bit form, or (x86-64) its 256-bit form. Asked once, then remembered.
enum class CrcFoldWidth : int { kNone = 0, k128 = 1, k256 = 2 };
CrcFoldWidth crc_fold_width();

// The folding CRCs, for len >= kCrcFoldMin and a width from kCrcFold128 up to
// crc_fold_width(). Same results as crc16_table_update(0, ...) and the
// complete CRC-32.
uint16_t crc16_fold(const uint8_t *p, uint64_t len, CrcFoldWidth width);
uint32_t crc32_fold(const uint8_t *p, uint64_t len, CrcFoldWidth width);

// The end of both folds: the remainder rem (16 message bytes) and the last
// len % 16 bytes of the len at p, through the tables.
inline uint16_t crc16_fold_finish(const uint8_t rem[16], const uint8_t *p, uint64_t len) {
  const uint64_t tail = len % 16;
  return crc16_table_update(crc16_table_update(0, rem, 16), p + len - tail, tail);
}

inline uint32_t crc32_fold_finish(const uint8_t rem[16], const uint8_t *p, uint64_t len) {
  const uint64_t tail = len % 16;
  return crc32_table_update(crc32_table_update(0, rem, 16), p + len - tail, tail) ^ 0xFFFFFFFFu;
}

#endif
