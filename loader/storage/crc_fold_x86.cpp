// Folding CRCs with PCLMULQDQ, and its 256-bit form VPCLMULQDQ where the CPU
// and the OS's saved state allow it (two lanes per instruction: the 128-bit
// form cannot keep up with memory). Only these functions are built for
// them, so the rest of the program runs on any x86-64.
#if defined(__x86_64__)

#include "loader/storage/crc_fold.h"

namespace {

struct CpuidRegs {
  uint32_t a, b, c, d;
};

CpuidRegs cpuid(uint32_t leaf) {
  CpuidRegs r = {leaf, 0, 0, 0};
  __asm__("cpuid" : "+a"(r.a), "=b"(r.b), "+c"(r.c), "=d"(r.d));
  return r;
}

bool bit(uint32_t word, int n) {
  return ((word >> n) & 1u) != 0;
}

bool detect() {
  // Leaf 1, ECX bit 1: PCLMULQDQ; bit 9: SSSE3 (the byte swap).
  const CpuidRegs l1 = cpuid(1);
  return bit(l1.c, 1) && bit(l1.c, 9);
}

bool detect_wide() {
  const CpuidRegs l1 = cpuid(1);
  // Leaf 1, ECX bit 27: the OS saves extended state (XGETBV works), bit 28: AVX.
  if (!detect() || !bit(l1.c, 27) || !bit(l1.c, 28) || cpuid(0).a < 7) return false;
  // XCR0 bits 1 and 2: the OS saves the SSE and AVX registers.
  uint32_t xcr0 = 0, xcr0_high = 0;
  __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0_high) : "c"(0));
  if ((xcr0 & 6u) != 6u) return false;
  // Leaf 7, EBX bit 5: AVX2; ECX bit 10: VPCLMULQDQ.
  const CpuidRegs l7 = cpuid(7);
  return bit(l7.b, 5) && bit(l7.c, 10);
}

typedef long long V2 __attribute__((vector_size(16)));
typedef char V16 __attribute__((vector_size(16)));
typedef long long V2Unaligned __attribute__((vector_size(16), aligned(1), may_alias));
typedef long long V4 __attribute__((vector_size(32)));
typedef char V32 __attribute__((vector_size(32)));
typedef long long V4Unaligned __attribute__((vector_size(32), aligned(1), may_alias));

#define TESSARIN_CLMUL __attribute__((target("pclmul,ssse3")))
#define TESSARIN_CLMUL_WIDE __attribute__((target("pclmul,ssse3,avx2,vpclmulqdq")))
// The two compilers name the 256-bit carry-less multiply differently.
#if defined(__clang__)
#define TESSARIN_CLMUL256 __builtin_ia32_pclmulqdq256
#else
#define TESSARIN_CLMUL256 __builtin_ia32_vpclmulqdq_v4di
#endif

TESSARIN_CLMUL inline V2 load(const uint8_t *p) {
  return *reinterpret_cast<const V2Unaligned *>(p);
}

TESSARIN_CLMUL inline void store(uint8_t *p, V2 v) {
  *reinterpret_cast<V2Unaligned *>(p) = v;
}

TESSARIN_CLMUL inline V2 swap_bytes(V2 v) {
  const V16 rev = {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
  return reinterpret_cast<V2>(__builtin_ia32_pshufb128(reinterpret_cast<V16>(v), rev));
}

// a moved d bits on (d as the pair's constants say), plus the block b there.
TESSARIN_CLMUL inline V2 fold(V2 a, V2 k, V2 b) {
  return __builtin_ia32_pclmulqdq128(a, k, 0x00) ^ __builtin_ia32_pclmulqdq128(a, k, 0x11) ^ b;
}

TESSARIN_CLMUL inline V2 pair(const CrcFoldPair &c) {
  return V2{static_cast<long long>(c.k[0]), static_cast<long long>(c.k[1])};
}

TESSARIN_CLMUL_WIDE inline V4 next_block_wide(const uint8_t *q, bool msb_first) {
  const V4 v = *reinterpret_cast<const V4Unaligned *>(q);
  if (!msb_first) return v;
  // vpshufb works within each 128-bit half: each block is reversed alone.
  const V32 rev = {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,
                   15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
  return reinterpret_cast<V4>(__builtin_ia32_pshufb256(reinterpret_cast<V32>(v), rev));
}

// The lanes' main loop, two lanes in each 256-bit register (lanes 2j and
// 2j + 1 in register j); returns the bytes left.
TESSARIN_CLMUL_WIDE uint64_t fold_lanes_wide(V2 *lane, const uint8_t *p, uint64_t len, const CrcFoldPair &k,
                                             bool msb_first) {
  constexpr uint32_t kRegs = kCrcFoldLanes / 2;
  V4 r[kRegs];
  for (uint32_t j = 0; j < kRegs; ++j)
    r[j] = V4{lane[2 * j][0], lane[2 * j][1], lane[2 * j + 1][0], lane[2 * j + 1][1]};
  const V4 kk = {static_cast<long long>(k.k[0]), static_cast<long long>(k.k[1]), static_cast<long long>(k.k[0]),
                 static_cast<long long>(k.k[1])};
  while (len >= 16 * kCrcFoldLanes) {
#pragma GCC unroll 16
    for (uint32_t j = 0; j < kRegs; ++j) {
      r[j] = TESSARIN_CLMUL256(r[j], kk, 0x00) ^ TESSARIN_CLMUL256(r[j], kk, 0x11) ^
             next_block_wide(p + 32 * j, msb_first);
    }
    p += 16 * kCrcFoldLanes;
    len -= 16 * kCrcFoldLanes;
  }
  for (uint32_t j = 0; j < kRegs; ++j) {
    lane[2 * j] = V2{r[j][0], r[j][1]};
    lane[2 * j + 1] = V2{r[j][2], r[j][3]};
  }
  return len;
}

template <bool msb_first>
TESSARIN_CLMUL inline V2 next_block(const uint8_t *q) {
  return msb_first ? swap_bytes(load(q)) : load(q);
}

// Folds len >= kCrcFoldMin bytes down to one 128-bit remainder of all but the
// last len % 16 bytes; first is XORed into the first block (the CRC-32's
// inversion). Blocks are byte-swapped when msb_first.
template <bool msb_first>
TESSARIN_CLMUL V2 fold_all(const uint8_t *p, uint64_t len, const CrcFoldConsts &c, V2 first, CrcFoldWidth width) {
  V2 lane[kCrcFoldLanes];
  for (uint32_t i = 0; i < kCrcFoldLanes; ++i) lane[i] = next_block<msb_first>(p + 16 * i);
  lane[0] ^= first;
  p += 16 * kCrcFoldLanes;
  len -= 16 * kCrcFoldLanes;
  if (width == CrcFoldWidth::k256) {
    const uint64_t left = fold_lanes_wide(lane, p, len, c.lanes, msb_first);
    p += len - left;
    len = left;
  }
  const V2 k_lanes = pair(c.lanes);
  while (len >= 16 * kCrcFoldLanes) {
#pragma GCC unroll 16
    for (uint32_t i = 0; i < kCrcFoldLanes; ++i) lane[i] = fold(lane[i], k_lanes, next_block<msb_first>(p + 16 * i));
    p += 16 * kCrcFoldLanes;
    len -= 16 * kCrcFoldLanes;
  }
  const V2 k_one = pair(c.one);
  V2 acc = lane[0];
  for (uint32_t i = 1; i < kCrcFoldLanes; ++i) acc = fold(acc, k_one, lane[i]);
  while (len >= 16) {
    acc = fold(acc, k_one, next_block<msb_first>(p));
    p += 16;
    len -= 16;
  }
  return acc;
}

}  // namespace

CrcFoldWidth crc_fold_width() {
  static int known = -1;
  if (known < 0) {
    known = static_cast<int>(detect_wide() ? CrcFoldWidth::k256 : detect() ? CrcFoldWidth::k128 : CrcFoldWidth::kNone);
  }
  return static_cast<CrcFoldWidth>(known);
}

TESSARIN_CLMUL uint16_t crc16_fold(const uint8_t *p, uint64_t len, CrcFoldWidth width) {
  const V2 acc = fold_all<true>(p, len, kCrc16Fold, V2{0, 0}, width);
  uint8_t rem[16];
  store(rem, swap_bytes(acc));
  return crc16_fold_finish(rem, p, len);
}

TESSARIN_CLMUL uint32_t crc32_fold(const uint8_t *p, uint64_t len, CrcFoldWidth width) {
  const V2 acc = fold_all<false>(p, len, kCrc32Fold, V2{0xFFFFFFFFll, 0}, width);
  uint8_t rem[16];
  store(rem, acc);
  return crc32_fold_finish(rem, p, len);
}

#endif
