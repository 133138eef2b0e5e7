// The plain string functions: lengths, comparisons, the naive search and
// the number parser.
#include <gtest/gtest.h>

#include <cstdint>

#include "bounded/bounded.h"

namespace {

TEST(StringPlain, Lengths) {
  EXPECT_EQ(str_len(""), 0U);
  EXPECT_EQ(str_len("abc"), 3U);
  EXPECT_EQ(str_len_safe(nullptr), 0U);
  EXPECT_EQ(str_len_safe("abcd"), 4U);
}

TEST(StringPlain, Comparisons) {
  struct Case {
    const char *a;
    const char *b;
    size_t n;
    int ncmp;  // sign only
    int cmp;   // sign only
    int equal;
  };
  const Case cases[] = {
      {"abc", "abc", 3, 0, 0, 1},   {"abX", "abY", 2, 0, -1, 0},  // differ in the third byte
      {"abX", "abY", 3, -1, -1, 0}, {"ab", "abc", 5, -1, -1, 0},  // a ends first
      {"abc", "ab", 5, 1, 1, 0},    {"\xff", "a", 1, 1, 1, 0},    // bytes compare unsigned
      {"abc", "abd", 0, 0, -1, 0},                                // n = 0
      {"", "", 1, 0, 0, 1},
  };
  auto sign = [](int v) { return (v > 0) - (v < 0); };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " / " << c.b << " n=" << c.n);
    EXPECT_EQ(sign(str_ncmp(c.a, c.b, c.n)), c.ncmp);
    EXPECT_EQ(sign(str_cmp(c.a, c.b)), c.cmp);
    EXPECT_EQ(str_equal(c.a, c.b), c.equal);
  }
  EXPECT_EQ(str_cmp("\xff", "a"), 0xff - 'a') << "the byte difference itself";
  EXPECT_EQ(str_cmp(nullptr, "a"), -1);
  EXPECT_EQ(str_cmp("a", nullptr), -1);
  EXPECT_EQ(str_ncmp(nullptr, "a", 1), -1);
  EXPECT_EQ(str_ncmp(nullptr, "a", 0), 0);
  EXPECT_EQ(str_equal("a", nullptr), 0);
}

TEST(StringPlain, Search) {
  struct Case {
    const char *haystack;
    const char *needle;
    long offset;  // -1: not found
  };
  const Case cases[] = {
      {"aaab", "aab", 1},  // restarts one byte after the failed attempt
      {"abcabd", "abd", 3}, {"abc", "", 0}, {"abc", "abcd", -1}, {"abc", "c", 2}, {"", "a", -1}, {"ab", "b", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.haystack << " / " << c.needle);
    const char *found = str_str(c.haystack, c.needle);
    if (c.offset < 0) {
      EXPECT_EQ(found, nullptr);
    } else {
      EXPECT_EQ(found, c.haystack + c.offset);
    }
  }
  EXPECT_EQ(str_str(nullptr, "a"), nullptr);
}

TEST(StringPlain, NumberParsing) {
  struct Case {
    const char *text;
    uint32_t base;
    uint64_t value;
  };
  const Case cases[] = {
      {"0x1F", 10, 31},  // the prefix switches to base 16
      {"0X1f", 10, 31},
      {"0xg", 16, 0},  // no hex digit after the prefix: '0' then 'x' ends
      {"12ab", 10, 12},
      {"12ab", 16, 0x12ab},
      {"19", 8, 17},  // decimal digits count in any base
      {"0123", 10, 123},
      {"", 10, 0},
      {"-5", 10, 0},
      {" 5", 10, 0},
      {"ffffffffffffffff", 16, UINT64_MAX},
      {"18446744073709551616", 10, 0},  // wraps
      {"18446744073709551617", 10, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(str_to_ulong(c.text, c.base), c.value);
  }
  EXPECT_EQ(str_to_ulong(nullptr, 10), 0U);
}

}  // namespace
