// Where the engine deliberately differs from printf, its limits, its
// refusals, and how a cut output is reported by vsnprintf_core and sprintf_s.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/bounded/canary_buffer.h"
#include "tests/bounded/format_call.h"

namespace {

// Pins down the engine's own formatting rules with tables of calls, each entry holding a call
// bound to its arguments and the exact return code and text it must give. RULE builds an entry, OK
// derives the return code from the text's length, BAD expects FMT_ERROR with an empty string, and
// run_rules plays the table against one buffer that it refills before each call. The truncation
// tests use small destinations or guard bytes to show where output stops. There sprintf_s is
// checked beside core_format: it answers a cut with -1 and an empty string, where core_format
// gives FMT_TRUNCATED and keeps the prefix.
struct RuleCase {
  const char *fmt;  // for the trace
  int rc;
  std::string text;
  std::function<int(char *, size_t)> call;
};

// The lambda captures nothing, so the arguments have to be literals, namespace-scope objects or
// constants usable without capture. __VA_OPT__ drops the comma when a format has no arguments.
#define RULE(rc, text, fmt, ...)                                                                       \
  RuleCase {                                                                                           \
    fmt, rc, text, [](char *d, size_t n) { return core_format(d, n, fmt __VA_OPT__(, ) __VA_ARGS__); } \
  }
#define OK(text, fmt, ...) RULE(static_cast<int>(std::string(text).size()), text, fmt __VA_OPT__(, ) __VA_ARGS__)
#define BAD(fmt, ...) RULE(FMT_ERROR, "", fmt __VA_OPT__(, ) __VA_ARGS__)

// dest_max is both the buffer's real size and the limit given to the engine, so a small value is
// what provokes a cut.
void run_rules(const std::vector<RuleCase> &cases, size_t dest_max = 8192) {
  std::vector<char> out(dest_max);
  for (const RuleCase &c : cases) {
    SCOPED_TRACE(c.fmt);
    // With this fill, an empty result proves that the call itself wrote a NUL at the start.
    std::memset(out.data(), 'x', out.size());
    const int rc = c.call(out.data(), out.size());
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(std::string(out.data()), c.text);
  }
}

// Lives at namespace scope so that RULE's captureless lambdas can use it. The address is only
// printed.
void *const kPtr = reinterpret_cast<void *>(0x1000);

// Zero padding goes between the prefix and the digits, and the width counts the prefix: "%010p"
// gives "0x" plus eight digits.
TEST(FormatRules, Pointers) {
  run_rules({
      OK("(nil)", "%p", nullptr),
      OK("0x1000", "%p", kPtr),
      OK("0x00001000", "%010p", kPtr),     // zero padding stays for p
      OK("0x1000", "%.8p", kPtr),          // the precision is forced to 0
      OK("     (nil)", "%010p", nullptr),  // no zero padding for null
      OK("0x1000  |", "%-8p|", kPtr),
      OK("0xffffffffffffffff", "%p", reinterpret_cast<void *>(UINTPTR_MAX)),
  });
}

// Printing nothing is a success here: OK expects the text's length as the return code, 0 for "".
// An 'h' turns the capital letters into their narrow forms, and the "%d" cases show that the next
// conversion still gets its own argument.
TEST(FormatRules, WideFormsPrintNothingButPadding) {
  run_rules({
      OK("", "%lc", 'A'),
      OK("", "%5lc", 'A'),  // not even the padding
      OK("", "%wc", 'A'),
      OK("", "%ls", "ab"),
      OK("    ", "%4ls", "ab"),
      OK("    |", "%-4ls|", "ab"),
      OK("", "%C", 'A'),
      OK("A", "%hC", 'A'),
      OK("", "%S", "ab"),
      OK("ab", "%hS", "ab"),
      OK("  ab", "%4hS", "ab"),
      OK("5", "%lc%d", 'A', 5),  // the argument is still taken
      OK("5", "%ls%d", "ab", 5),
  });
}

// The parts of a conversion have a fixed order: flags, width, precision, size, letter. "%hl0d"
// fails because only another size letter or the conversion may follow a size, and "%5%" because
// '%' is literal only right after '%'. Text in front of a refused conversion is discarded too.
TEST(FormatRules, RefusedConversions) {
  run_rules({
      BAD("%f", 1.0),
      BAD("%e", 1.0),
      BAD("%E", 1.0),
      BAD("%g", 1.0),
      BAD("%G", 1.0),
      BAD("%F", 1.0),
      BAD("%n", nullptr),
      BAD("%a", 1.0),
      BAD("%y"),
      BAD("%5%"),
      BAD("%5*d", 1, 2),
      BAD("%.5.3d", 1),
      BAD("%.5*d", 1, 2),
      BAD("%-*-d", 1, 2),
      BAD("%hl0d", 1),
      BAD("text %f", 1.0),
  });
}

TEST(FormatRules, FormatEndingInsideAConversion) {
  run_rules({
      BAD("%"),
      BAD("%5"),
      BAD("%l"),
      BAD("%-"),
      BAD("%."),
      BAD("%.3"),
      BAD("%I64"),
      BAD("abc%"),
      BAD("%*", 1),
      OK("%", "%%"),
      OK("7%", "%d%%", 7),
      OK("12", "%d%d", 1, 2),
  });
}

// Written digits and '*' arguments are limited differently. For digits, the number so far is
// tested before the next digit is added, while a '*' value is tested whole.
TEST(FormatRules, WidthAndPrecisionLimits) {
  run_rules({
      BAD("%300000000d", 1),
      BAD("%214748370d", 1),  // 21474837 is past the limit before the last digit
      BAD("%.300000000d", 1),
      BAD("%*d", 300000000, 1),
      BAD("%*d", 214748361, 1),
      BAD("%*d", -214748361, 1),
      BAD("%*d", INT_MIN, 1),
      BAD("%.*d", 214748361, 1),
      OK("7  ", "%*d", -3, 7),   // a negative '*' width left-justifies
      OK("  7", "%*5d", 3, 7),   // digits after '*' are ignored
      OK("42", "%.*d", -1, 42),  // a negative '*' precision is none
      OK("00042", "%0*.*d", 5, -1, 42),
      OK("  007", "%*.*5d", 5, 3, 7),
      OK(std::string(511, '0') + "1", "%.600d", 1),  // capped at 512 digits
      OK(std::string(512, '0'), "%.600x", 0),
      OK("", "%.0d", 0),
      OK("0", "%#.0o", 0),
  });
  // The largest widths are accepted: the output is only cut.
  char small[16];
  // 21474836 still passes before the final 9 is added, so 214748369 is accepted as a written
  // width. The 16-byte buffer then holds 15 spaces and the NUL.
  EXPECT_EQ(core_format(small, sizeof small, "%214748369d", 1), FMT_TRUNCATED);
  EXPECT_EQ(std::string(small), std::string(15, ' '));
  // The largest accepted '*' value; 214748361 is refused above.
  EXPECT_EQ(core_format(small, sizeof small, "%*d", 214748360, 1), FMT_TRUNCATED);
  // Left-justified, so the digit comes first and the cut falls in the padding.
  EXPECT_EQ(core_format(small, sizeof small, "%-*d", -214748360, 1), FMT_TRUNCATED);
  EXPECT_EQ(std::string(small), "1" + std::string(14, ' '));
}

TEST(FormatRules, SizeLetters) {
  // Has to be const with a constant initialiser, or the captureless lambdas in RULE could not read
  // it.
  const unsigned long long big = 0x123456789abcdef0ULL;
  // Narrowing keeps the low bits: 200 as a signed byte is 200 - 256 = -56, and 511 as an unsigned
  // byte is 255. An 'I' that does not form a size is copied as text and the width before it is
  // lost, so "%Is%d" hands its 5 to "%d".
  run_rules({
      OK("123456789abcdef0", "%I64x", big),
      OK("123456789abcdef0", "%Ix", big),
      OK("9abcdef0", "%I32x", static_cast<unsigned>(big)),
      OK("-1", "%Id", -1LL),
      OK("-9223372036854775808", "%I64d", INT64_MIN),
      OK("Is", "%Is"),  // 'I' before s is text; no argument taken
      OK("Is", "%5Is"),
      OK("I", "%I"),
      OK("I6d", "%I6d"),
      OK("Is5", "%Is%d", 5),
      OK("-5", "%qd", -5LL),
      OK("-5", "%Ld", -5LL),
      OK("-5", "%Zd", static_cast<long long>(-5)),
      OK("-1", "%wd", -1),
      OK("-1", "%Nd", -1),
      OK("-56", "%hhd", 200),
      OK("255", "%hhu", 511),
      OK("-1", "%hd", 65535),
      OK("-1", "%hld", -1LL),  // 'l' wins over 'h'
  });
}

TEST(FormatRules, Strings) {
  const std::string long_text(5000, 'a');
  run_rules({
      OK("(null)", "%s", nullptr),
      OK("(nu", "%.3s", nullptr),  // cut like any text
      OK("ab", "%.2s", "abc"),
      OK(" abc", "%04s", "abc"),  // zero padding is dropped for s and c
      OK("   x", "%04c", 'x'),
  });
  std::vector<char> out(8192);
  // Without a precision the length scan stops at 4096 bytes. An explicit precision replaces that
  // limit, so the next call prints all 5000.
  EXPECT_EQ(core_format(out.data(), out.size(), "%s", long_text.c_str()), 4096) << "scanned over 4096 bytes";
  EXPECT_EQ(core_format(out.data(), out.size(), "%.5000s", long_text.c_str()), 5000);
}

// A destination whose last usable byte is followed by a guard.
TEST(FormatTruncation, DestMaxBoundary) {
  // dest_max includes the NUL, so the four characters need 5. At 4, core_format keeps "abc" and
  // sprintf_s empties the string.
  struct Case {
    const char *name;
    size_t dest_max;
    int core_rc;
    const char *core_text;
    int sprintf_rc;
    const char *sprintf_text;
  };
  // Output "abcd" (4 characters): fits in 5, cut in 4 and below.
  const Case cases[] = {
      {"destMax - 1 fits", 5, 4, "abcd", 4, "abcd"},
      {"exactly destMax", 4, FMT_TRUNCATED, "abc", -1, ""},
      {"destMax 1", 1, FMT_TRUNCATED, "", -1, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CanaryBuffer<8> core;
    EXPECT_EQ(core_format(core.data(), c.dest_max, "ab%s", "cd"), c.core_rc);
    EXPECT_STREQ(core.data(), c.core_text);
    // Covers the unused bytes of the 8 as well as the guard, so a write just past dest_max is
    // caught.
    EXPECT_TRUE(core.all_canary(c.dest_max, 8 + core.kGuard));
    CanaryBuffer<8> spr;
    EXPECT_EQ(sprintf_s(spr.data(), c.dest_max, "ab%s", "cd"), c.sprintf_rc);
    EXPECT_STREQ(spr.data(), c.sprintf_text);
    EXPECT_TRUE(spr.all_canary(c.dest_max, 8 + spr.kGuard));
  }
}

// With dest_max 8, seven characters and the NUL remain. "abcdefgh" fills all eight bytes without
// running over, so the bad end behind it is still reached and decides the result; the ninth
// character of "abcdefghi" overflows first.
TEST(FormatTruncation, CutInsideEveryPart) {
  const std::string long_text = "a text longer than eleven bytes";
  run_rules(
      {
          RULE(FMT_TRUNCATED, "hello w", "hello world, a long text"),
          RULE(FMT_TRUNCATED, "       ", "%20s", "x"),
          RULE(FMT_TRUNCATED, "0x00000", "%#012x", 0xab),
          RULE(FMT_TRUNCATED, "-000000", "%012d", -5),
          RULE(FMT_TRUNCATED, "1234567", "%d", 123456789),
          RULE(FMT_TRUNCATED, "ab     ", "%-20s", "ab"),
          RULE(FMT_TRUNCATED, "a text ", "%s", "a text longer than eleven bytes"),
          RULE(FMT_TRUNCATED, "abcdefg", "abcdefghi%"),  // cut before the bad end is seen
          RULE(FMT_ERROR, "", "abcdefgh%"),              // fits, then the bad end
          RULE(FMT_TRUNCATED, "xxxxxxI", "xxxxxx%Is"),
          RULE(7, "1234567", "%d", 1234567),
      },
      8);
}

TEST(FormatTruncation, ErrorEmptiesDestination) {
  char out[32];
  std::memset(out, 'x', sizeof out);
  EXPECT_EQ(core_format(out, sizeof out, "abc%f", 1.0), FMT_ERROR);
  EXPECT_EQ(out[0], '\0');
  // Filled again because the first call left a NUL at out[0], which would satisfy the second check
  // by itself.
  std::memset(out, 'x', sizeof out);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
  // sprintf_s gives -1 for a bad format just as for a cut, so its caller cannot tell the two
  // apart.
  EXPECT_EQ(sprintf_s(out, sizeof out, "abc%y"), -1);  // a bad format on purpose
#pragma GCC diagnostic pop
  EXPECT_EQ(out[0], '\0');
}

TEST(FormatTruncation, BadDestinationIsRefusedWithoutWriting) {
  CanaryBuffer<8> out;
  EXPECT_EQ(sprintf_s(nullptr, 8, "a"), -1);
  EXPECT_EQ(sprintf_s(out.data(), 0, "a"), -1);
  EXPECT_EQ(sprintf_s(out.data(), BOUNDED_MAX_SIZE + 1UL, "a"), -1);
  EXPECT_EQ(core_format(nullptr, 8, "a"), FMT_ERROR);
  EXPECT_EQ(core_format(out.data(), 0, "a"), FMT_ERROR);
  EXPECT_EQ(core_format(out.data(), BOUNDED_MAX_SIZE + 1UL, "a"), FMT_ERROR);
  // Must stay ahead of the successful call below, which writes to the same buffer.
  EXPECT_TRUE(out.left(Left::Untouched, 8));
  EXPECT_EQ(sprintf_s(out.data(), 8, "%d-%s", 12, "ab"), 5);
  EXPECT_STREQ(out.data(), "12-ab");
}

}  // namespace
