// The engine's 337-byte table holds the documented classes and transitions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bounded/format_engine.h"

namespace {

// Checks the engine's table byte by byte, first the class of each of the 256 characters, then the
// 81 state transitions behind them, and runs the padding writer into its limit.
TEST(FormatTable, ClassOfEveryByte) {
  static_assert(sizeof fmt_state_table == 337);
  const struct {
    const char *chars;
    uint8_t cls;
  } classes[] = {
      {"%", FMTC_PERCENT},       {".", FMTC_DOT},     {"*", FMTC_STAR},           {"0", FMTC_ZERO},
      {"123456789", FMTC_DIGIT}, {" #+-", FMTC_FLAG}, {"ILNZhjlqtwz", FMTC_SIZE}, {"CEFGSXcdefgiopsux", FMTC_CONV},
  };
  for (int c = 0; c < 256; ++c) {
    uint8_t expected = FMTC_OTHER;
    for (const auto &entry : classes) {
      // strchr also finds the terminating NUL, so without the c != 0 test byte 0 would match each
      // class.
      if (c != 0 && std::strchr(entry.chars, c) != nullptr) expected = entry.cls;
    }
    EXPECT_EQ(fmt_state_table[c], expected) << "byte 0x" << std::hex << c;
  }
}

TEST(FormatTable, TransitionMatrix) {
  constexpr uint8_t T = FMT_TEXT, P = FMT_PERCENT, F = FMT_FLAGS, W = FMT_WIDTH, D = FMT_DOT, R = FMT_PRECISION,
                    S = FMT_SIZE, C = FMT_CONV, B = FMT_BAD;
  // Rows are character classes, columns the current state in the order of the names above. "%5d"
  // goes T to P, W, then C.
  const uint8_t matrix[9][9] = {
      {T, B, B, B, B, B, B, T, T},  // other
      {P, T, B, B, B, B, B, P, T},  // %
      {T, D, D, D, B, B, B, T, T},  // .
      {T, W, W, B, R, B, B, T, T},  // *
      {T, F, F, W, R, R, B, T, T},  // 0
      {T, W, W, W, R, R, B, T, T},  // 1-9
      {T, F, F, B, B, B, B, T, T},  // flag
      {T, S, S, S, S, S, S, T, T},  // size
      {T, C, C, C, C, C, C, T, T},  // conversion
  };
  EXPECT_EQ(std::memcmp(fmt_state_table + kFmtMatrixOffset, matrix, sizeof matrix), 0);
}

TEST(FormatPadding, StopsAtOverflow) {
  char buf[8];
  std::memset(buf, 'x', sizeof buf);
  // Three bytes of room: two zeros leave one, a single space fills it, and the next overflows,
  // setting written to -1. buf[3] keeps its 'x'.
  FormatStream stream{3, buf};
  int written = 2;
  fmt_write_padding(&stream, '0', 2, &written);
  EXPECT_EQ(written, 4);
  EXPECT_EQ(stream.count, 1);
  fmt_write_padding(&stream, ' ', 5, &written);
  EXPECT_EQ(written, -1);
  EXPECT_LT(stream.count, 0);
  EXPECT_EQ(std::string(buf, 4), "00 x");
}

}  // namespace
