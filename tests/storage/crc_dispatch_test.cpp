// crc16_calc and crc32_calc hand long inputs to the folding code whenever the
// CPU offers a width, at the width it offers, and short ones to the tables.
#include <gtest/gtest.h>

#include <vector>

#include "loader/storage/crc.h"
#include "tests/storage/crc_fold_fake.h"
#include "tests/storage/crc_ref.h"

namespace {

using crc_fold_fake::calls;

// Without a width no length folds; with one, kCrcFoldMin is the first length that does, so each
// width is tried one byte below it, at it and at three times it.
TEST(CrcDispatch, LongInputsFoldAtTheCpusWidth) {
  const std::vector<uint8_t> data(3 * kCrcFoldMin, 0xA5);
  const struct {
    CrcFoldWidth width;
    uint64_t len;
    bool folds;
  } cases[] = {
      {CrcFoldWidth::kNone, kCrcFoldMin, false},     {CrcFoldWidth::kNone, data.size(), false},
      {CrcFoldWidth::k128, kCrcFoldMin - 1, false},  {CrcFoldWidth::k128, kCrcFoldMin, true},
      {CrcFoldWidth::k128, data.size(), true},       {CrcFoldWidth::k256, kCrcFoldMin - 1, false},
      {CrcFoldWidth::k256, kCrcFoldMin, true},       {CrcFoldWidth::k256, data.size(), true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "width " << static_cast<int>(c.width) << ", length " << c.len);
    crc_fold_fake::width = c.width;
    // The record is global and outlives a case, so it is emptied first; otherwise the count of two
    // below would take in earlier folds.
    calls.clear();
    uint16_t c16 = 0;
    uint32_t c32 = 0;
    ASSERT_EQ(crc16_calc(data.data(), static_cast<uint32_t>(c.len), &c16), 0);
    ASSERT_EQ(crc32_calc(data.data(), static_cast<uint32_t>(c.len), &c32), 0);
    if (!c.folds) {
      EXPECT_TRUE(calls.empty());
      EXPECT_EQ(c16, crc16_ref(data.data(), c.len));
      EXPECT_EQ(c32, crc32_ref(data.data(), c.len));
      continue;
    }
    // These are the fake's fixed marks, not real CRCs of the data: seeing them shows the result
    // came from the fold and was passed on unaltered.
    EXPECT_EQ(c16, crc_fold_fake::kFold16);
    EXPECT_EQ(c32, crc_fold_fake::kFold32);
    ASSERT_EQ(calls.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
      // crc16_calc runs first, so entry 0 is the 16-bit fold.
      EXPECT_EQ(calls[i].bits, i == 0 ? 16 : 32);
      EXPECT_EQ(calls[i].p, data.data());
      EXPECT_EQ(calls[i].len, c.len);
      EXPECT_EQ(calls[i].width, c.width);
    }
  }
  crc_fold_fake::width = CrcFoldWidth::kNone;
}

}  // namespace
