// The folding CRCs against the tables, and their constants against the
// bitwise definition.
#include "loader/storage/crc_fold.h"
#include "loader/storage/crc.h"
#include "loader/storage/crc_table.h"
#include "tests/storage/crc_ref.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#if defined(__aarch64__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace {

// The widest carry-less multiply the folding code can use here, asked of
// the CPU (and the OS's saved state) without the product's own detection.
CrcFoldWidth cpu_fold_width() {
#if defined(__x86_64__)
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("pclmul") || !__builtin_cpu_supports("ssse3")) return CrcFoldWidth::kNone;
  if (__builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("avx2")) return CrcFoldWidth::k256;
  return CrcFoldWidth::k128;
#elif defined(__aarch64__)
  return (getauxval(AT_HWCAP) & HWCAP_PMULL) != 0 ? CrcFoldWidth::k128 : CrcFoldWidth::kNone;
#else
  return CrcFoldWidth::kNone;
#endif
}

// The fold tests below skip on a CPU without the instructions: this one
// makes sure a CPU that has them is not taken for one that has not.
TEST(CrcFold, TheCpusCarryLessMultiplyIsUsed) {
  EXPECT_EQ(static_cast<int>(crc_fold_width()), static_cast<int>(cpu_fold_width()));
}

// x^n mod P from the bitwise CRCs run without their inversions: an MSB-first
// CRC of the message x^m is x^(m+16) mod P, the reflected one x^(m+32) mod P,
// read back in its own bit order.
uint64_t msb_xpow(uint32_t n) {
  // Byte 0x01 and (n - 16) / 8 zero bytes: the message is x^(n - 16).
  std::vector<uint8_t> msg(1 + (n - 16) / 8, 0);
  msg[0] = 0x01;
  return crc16_ref(msg.data(), msg.size());
}

uint64_t reflected_xpow_minus_one(uint32_t n) {
  // Byte 0x01 (its first bit, the top coefficient) in n/8 - 4 bytes: the
  // message is x^(n - 33), the CRC x^(n - 1), bit 31 - j holding x^j.
  std::vector<uint8_t> msg(n / 8 - 4, 0);
  msg[0] = 0x01;
  // crc32_ref inverts at both ends; undo it by XORing the CRC of as many
  // zero bytes (the CRC is affine in the message).
  const std::vector<uint8_t> zeros(msg.size(), 0);
  const uint32_t crc = crc32_ref(msg.data(), msg.size()) ^ crc32_ref(zeros.data(), zeros.size());
  return static_cast<uint64_t>(crc) << 32;
}

TEST(CrcFold, ConstantsFollowFromThePolynomials) {
  struct Case {
    const char *name;
    uint32_t d;
    const CrcFoldPair &pair;
  };
  const Case cases[] = {{"lanes", kCrcFoldLanes * 128, kCrc16Fold.lanes}, {"one", 128, kCrc16Fold.one}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.pair.k[0], msb_xpow(c.d));
    EXPECT_EQ(c.pair.k[1], msb_xpow(c.d + 64));
  }
  const Case reflected[] = {{"lanes", kCrcFoldLanes * 128, kCrc32Fold.lanes}, {"one", 128, kCrc32Fold.one}};
  for (const Case &c : reflected) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.pair.k[0], reflected_xpow_minus_one(c.d + 64));
    EXPECT_EQ(c.pair.k[1], reflected_xpow_minus_one(c.d));
  }
}

class CrcFoldData : public testing::Test {
 protected:
  void SetUp() override {
    if (crc_fold_width() == CrcFoldWidth::kNone) GTEST_SKIP() << "no carry-less multiply on this CPU";
  }

  // Every width this CPU has, and the dispatching calls.
  static void expect_same(const uint8_t *p, uint64_t len) {
    SCOPED_TRACE(testing::Message() << "address " << static_cast<const void *>(p) << " length " << len);
    const uint16_t t16 = crc16_table_update(0, p, len);
    const uint32_t t32 = crc32_table_update(0xFFFFFFFFu, p, len) ^ 0xFFFFFFFFu;
    for (int w = static_cast<int>(CrcFoldWidth::k128); len >= kCrcFoldMin && w <= static_cast<int>(crc_fold_width());
         ++w) {
      SCOPED_TRACE(testing::Message() << "width " << w);
      EXPECT_EQ(crc16_fold(p, len, static_cast<CrcFoldWidth>(w)), t16);
      EXPECT_EQ(crc32_fold(p, len, static_cast<CrcFoldWidth>(w)), t32);
    }
    uint32_t c32 = 0;
    ASSERT_EQ(crc32_calc(p, static_cast<uint32_t>(len), &c32), 0);
    EXPECT_EQ(c32, t32);
    if (len > 0) {
      uint16_t c16 = 0;
      ASSERT_EQ(crc16_calc(p, static_cast<uint32_t>(len), &c16), 0);
      EXPECT_EQ(c16, t16);
    }
  }
};

// Lengths around every step of the fold (lane group, single block, tail) and
// random ones up to 1 MiB, each at a random alignment.
TEST_F(CrcFoldData, MatchesTheTablesUpTo1MiB) {
  std::mt19937_64 rng(20270102);
  std::vector<uint8_t> buf((1u << 20) + 64);
  for (auto &b : buf) b = static_cast<uint8_t>(rng());

  std::vector<uint64_t> lengths;
  for (uint64_t len = 0; len <= 3 * kCrcFoldMin + 17; ++len) lengths.push_back(len);
  for (int i = 0; i < 200; ++i) lengths.push_back(rng() % ((1u << 20) + 1));
  lengths.push_back(1u << 20);
  for (uint64_t len : lengths) expect_same(buf.data() + rng() % 64, len);

  for (uint8_t fill : {uint8_t{0x00}, uint8_t{0xFF}}) {
    std::vector<uint8_t> same(4099, fill);
    expect_same(same.data(), same.size());
  }
}

TEST_F(CrcFoldData, MatchesTheTablesAt64MiB) {
  std::mt19937_64 rng(64);
  std::vector<uint64_t> words(((64u << 20) + 64) / 8);
  for (auto &w : words) w = rng();
  const uint8_t *base = reinterpret_cast<const uint8_t *>(words.data());
  for (uint64_t off : {0u, 1u, 13u}) expect_same(base + off, (64u << 20) - off % 2);
}

}  // namespace
