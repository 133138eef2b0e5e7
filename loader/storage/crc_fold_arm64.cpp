// Folding CRCs with PMULL; only these functions are built for it, so the
// rest of the image runs on cores without the crypto extension.
#if defined(__aarch64__)

#include "loader/storage/crc_fold.h"

namespace {

typedef uint64_t V2 __attribute__((vector_size(16)));
typedef uint64_t V2Unaligned __attribute__((vector_size(16), aligned(1), may_alias));
typedef uint8_t V16 __attribute__((vector_size(16)));

#define TESSARIN_CLMUL __attribute__((target("aes")))

TESSARIN_CLMUL inline V2 load(const uint8_t *p) {
  return *reinterpret_cast<const V2Unaligned *>(p);
}

TESSARIN_CLMUL inline void store(uint8_t *p, V2 v) {
  *reinterpret_cast<V2Unaligned *>(p) = v;
}

TESSARIN_CLMUL inline V2 swap_bytes(V2 v) {
  const V16 b = reinterpret_cast<V16>(v);
  return reinterpret_cast<V2>(__builtin_shufflevector(b, b, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));
}

typedef uint64_t V1 __attribute__((vector_size(8)));

// Each word taken as a one-lane vector, so the high one is multiplied in
// place (PMULL2) instead of through a general register.
TESSARIN_CLMUL inline V2 clmul_low(V2 a, V2 k) {
  return reinterpret_cast<V2>(__builtin_neon_vmull_p64((uint64_t)(V1)__builtin_shufflevector(a, a, 0),
                                                       (uint64_t)(V1)__builtin_shufflevector(k, k, 0)));
}

TESSARIN_CLMUL inline V2 clmul_high(V2 a, V2 k) {
  return reinterpret_cast<V2>(__builtin_neon_vmull_p64((uint64_t)(V1)__builtin_shufflevector(a, a, 1),
                                                       (uint64_t)(V1)__builtin_shufflevector(k, k, 1)));
}

// a moved d bits on (d as the pair's constants say), plus the block b there.
TESSARIN_CLMUL inline V2 fold(V2 a, V2 k, V2 b) {
  return clmul_low(a, k) ^ clmul_high(a, k) ^ b;
}

template <bool msb_first>
TESSARIN_CLMUL inline V2 next_block(const uint8_t *q) {
  return msb_first ? swap_bytes(load(q)) : load(q);
}

// Folds len >= kCrcFoldMin bytes down to one 128-bit remainder of all but the
// last len % 16 bytes; first is XORed into the first block (the CRC-32's
// inversion). Blocks are byte-swapped when msb_first.
template <bool msb_first>
TESSARIN_CLMUL V2 fold_all(const uint8_t *p, uint64_t len, const CrcFoldConsts &c, V2 first) {
  V2 lane[kCrcFoldLanes];
  for (uint32_t i = 0; i < kCrcFoldLanes; ++i) lane[i] = next_block<msb_first>(p + 16 * i);
  lane[0] ^= first;
  p += 16 * kCrcFoldLanes;
  len -= 16 * kCrcFoldLanes;
  V2 k_lanes = {c.lanes.k[0], c.lanes.k[1]};
  // Keeps the constants in a vector register: known values would be rebuilt
  // from immediates on every pass, and the high words could not use PMULL2.
  __asm__("" : "+w"(k_lanes));
  while (len >= 16 * kCrcFoldLanes) {
#pragma GCC unroll 16
    for (uint32_t i = 0; i < kCrcFoldLanes; ++i) lane[i] = fold(lane[i], k_lanes, next_block<msb_first>(p + 16 * i));
    p += 16 * kCrcFoldLanes;
    len -= 16 * kCrcFoldLanes;
  }
  V2 k_one = {c.one.k[0], c.one.k[1]};
  __asm__("" : "+w"(k_one));
  V2 acc = lane[0];
  for (uint32_t i = 1; i < kCrcFoldLanes; ++i) acc = fold(acc, k_one, lane[i]);
  while (len >= 16) {
    acc = fold(acc, k_one, next_block<msb_first>(p));
    p += 16;
    len -= 16;
  }
  return acc;
}

bool detect() {
  // ID_AA64ISAR0_EL1.AES (bits 7:4) is 2 when PMULL is there too. Readable
  // at EL1 and up, where the firmware runs us.
  const uint64_t isar0 = __builtin_arm_rsr64("ID_AA64ISAR0_EL1");
  return ((isar0 >> 4) & 0xFu) >= 2;
}

}  // namespace

CrcFoldWidth crc_fold_width() {
  static int known = -1;
  if (known < 0) known = static_cast<int>(detect() ? CrcFoldWidth::k128 : CrcFoldWidth::kNone);
  return static_cast<CrcFoldWidth>(known);
}

TESSARIN_CLMUL uint16_t crc16_fold(const uint8_t *p, uint64_t len, CrcFoldWidth) {
  const V2 acc = fold_all<true>(p, len, kCrc16Fold, V2{0, 0});
  uint8_t rem[16];
  store(rem, swap_bytes(acc));
  return crc16_fold_finish(rem, p, len);
}

TESSARIN_CLMUL uint32_t crc32_fold(const uint8_t *p, uint64_t len, CrcFoldWidth) {
  const V2 acc = fold_all<false>(p, len, kCrc32Fold, V2{0xFFFFFFFFu, 0});
  uint8_t rem[16];
  store(rem, acc);
  return crc32_fold_finish(rem, p, len);
}

#endif
