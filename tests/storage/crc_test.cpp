// The table-driven CRCs against their bitwise definitions.
#include "loader/storage/crc.h"
#include "tests/storage/crc_ref.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// Checks crc32_calc and crc16_calc against known check values, against the bitwise crc32_ref and
// crc16_ref, and at the edges of their input. Both return a status and write the checksum through
// a pointer, so a status is asserted before the value is compared.
TEST(Crc, CheckValues) {
  const char digits[] = "123456789";
  uint32_t c32 = 0;
  ASSERT_EQ(crc32_calc(digits, 9, &c32), 0);
  EXPECT_EQ(c32, 0xCBF43926u);
  uint16_t c16 = 0;
  ASSERT_EQ(crc16_calc(digits, 9, &c16), 0);
  EXPECT_EQ(c16, 0x31C3u);
}

// The two differ on no input: CRC-32 takes length 0 even with a null pointer and writes 0, while
// CRC-16 refuses it and leaves the output as it was. The odd starting values show which happened.
TEST(Crc, EmptyInput) {
  uint32_t c32 = 0x12345678u;
  EXPECT_EQ(crc32_calc(nullptr, 0, &c32), 0);
  EXPECT_EQ(c32, 0u);

  const uint8_t byte = 0x55;
  uint16_t c16 = 0xBEEF;
  EXPECT_EQ(crc16_calc(&byte, 0, &c16), -1);
  EXPECT_EQ(crc16_calc(nullptr, 4, &c16), -1);
  EXPECT_EQ(c16, 0xBEEFu);
}

// Every length around the 16-byte pass and random lengths at every
// alignment: the sliced loop and the byte tail must agree with the definition.
TEST(Crc, MatchesBitwiseDefinitionOnRandomInput) {
  // A fixed seed, so a failing case comes back on the next run.
  std::mt19937 rng(20261221);
  // The furthest read ends at 15 + 4096 = 4111, inside these 4160 bytes.
  std::vector<uint8_t> buf(4096 + 64);
  for (auto &b : buf) b = static_cast<uint8_t>(rng());

  std::vector<std::pair<size_t, size_t>> cases;  // offset, length
  for (size_t len = 1; len <= 70; ++len) cases.emplace_back(len % 16, len);
  for (int i = 0; i < 300; ++i) cases.emplace_back(rng() % 16, 1 + rng() % 4096);

  for (const auto &[off, len] : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << off << " length " << len);
    uint32_t c32 = 0;
    ASSERT_EQ(crc32_calc(buf.data() + off, static_cast<uint32_t>(len), &c32), 0);
    EXPECT_EQ(c32, crc32_ref(buf.data() + off, len));
    uint16_t c16 = 0;
    ASSERT_EQ(crc16_calc(buf.data() + off, static_cast<uint32_t>(len), &c16), 0);
    EXPECT_EQ(c16, crc16_ref(buf.data() + off, len));
  }
}

TEST(Crc, AllOnesAndZeros) {
  // A CRC-16 that starts at 0 stays 0 over zero bytes; the 0xFF fill is what moves it.
  for (uint8_t fill : {uint8_t{0x00}, uint8_t{0xFF}}) {
    std::vector<uint8_t> buf(1000, fill);
    uint32_t c32 = 0;
    uint16_t c16 = 0;
    ASSERT_EQ(crc32_calc(buf.data(), 1000, &c32), 0);
    ASSERT_EQ(crc16_calc(buf.data(), 1000, &c16), 0);
    EXPECT_EQ(c32, crc32_ref(buf.data(), 1000));
    EXPECT_EQ(c16, crc16_ref(buf.data(), 1000));
  }
}

}  // namespace
