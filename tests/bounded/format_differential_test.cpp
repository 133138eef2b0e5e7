// The engine against the host printf: every flag set, widths and precisions
// (written and from '*'), every size letter, for d i u o x X c s, byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/bounded/format_call.h"

namespace {

// Builds printf formats from flags, widths, precisions and size letters, runs each through
// core_format and host_format with the same arguments, and compares return code and bytes.
// Comparer is the shared sink: check formats one value on both sides and counts the outcome, and
// report turns the totals into test failures, so a test has to call report after its loops or its
// mismatches go unseen. The mixed-format test skips Comparer and compares whole strings through a
// macro. kOut leaves ample room for the longest generated output, the 300-character string with
// its brackets and NUL.
constexpr size_t kOut = 1024;

// A text of "*" or ".*" makes check pass star_value as an extra int ahead of the value. For other
// texts star_value is ignored and 0 is just filler.
struct Field {
  std::string text;  // e.g. "*" or "12" or ""
  int star_value;    // the argument for '*'
};

// Width and precision variants; '*' ones come with their argument.
const std::vector<Field> kWidths = {{"", 0}, {"1", 0}, {"6", 0}, {"13", 0}, {"*", -9}, {"*", 7}};
// "." and ".0" both mean precision zero, while ".*" with -1 counts as no precision at all.
const std::vector<Field> kPrecisions = {{"", 0},   {".", 0},   {".0", 0},  {".1", 0},
                                        {".4", 0}, {".15", 0}, {".*", -1}, {".*", 3}};
// The position in this string is the bit number in flag_set: bit 0 is '-', bit 4 is '#'.
const char *const kFlagChars = "-+ 0#";

// Turns a bit mask into flag characters: 9 (bits 0 and 3) gives "-0", 0 gives an empty string.
std::string flag_set(unsigned bits) {
  std::string flags;
  for (unsigned i = 0; i < 5; ++i) {
    if ((bits & (1U << i)) != 0) flags += kFlagChars[i];
  }
  return flags;
}

// Mismatches are collected instead of reported at once, because one wrong rule can fail thousands
// of formats.
class Comparer {
 public:
  // T has to be the type the conversion reads, since the value goes through a variadic call that
  // only applies the default promotions. Picking it is the caller's job.
  template <typename T>
  void check(const std::string &fmt, const Field &width, const Field &precision, T value) {
    const bool ws = width.text == "*";
    const bool ps = precision.text == ".*";
    char ours[kOut];
    char host[kOut];
    int rc_ours, rc_host;
    // Each '*' consumes one int, width before precision, both before the value. The argument list
    // must therefore match the stars in the format exactly.
    if (ws && ps) {
      rc_ours = core_format(ours, kOut, fmt.c_str(), width.star_value, precision.star_value, value);
      rc_host = host_format(host, kOut, fmt.c_str(), width.star_value, precision.star_value, value);
    } else if (ws) {
      rc_ours = core_format(ours, kOut, fmt.c_str(), width.star_value, value);
      rc_host = host_format(host, kOut, fmt.c_str(), width.star_value, value);
    } else if (ps) {
      rc_ours = core_format(ours, kOut, fmt.c_str(), precision.star_value, value);
      rc_host = host_format(host, kOut, fmt.c_str(), precision.star_value, value);
    } else {
      rc_ours = core_format(ours, kOut, fmt.c_str(), value);
      rc_host = host_format(host, kOut, fmt.c_str(), value);
    }
    ++checked_;
    // The sign test has to come before memcmp, or a negative code would turn into a huge size. The
    // + 1 takes in the NUL, and memcmp is used because %c with 0 puts a NUL inside the output.
    const bool same =
        rc_ours == rc_host && rc_ours >= 0 && std::memcmp(ours, host, static_cast<size_t>(rc_ours) + 1) == 0;
    // Only the first 20 mismatches keep a text; failed_ goes on counting past them.
    if (!same && mismatches_.size() < 20) {
      std::string line = "\"" + fmt + "\"";
      if (ws) line += " w=" + std::to_string(width.star_value);
      if (ps) line += " p=" + std::to_string(precision.star_value);
      // The strings are built from the return code, not from the NUL, so an embedded NUL stays in
      // the message. A negative code shows as empty text.
      line += " value=" + describe(value) + ": ours " + std::to_string(rc_ours) + " [" +
              std::string(ours, rc_ours > 0 ? static_cast<size_t>(rc_ours) : 0) + "] host " + std::to_string(rc_host) +
              " [" + std::string(host, rc_host > 0 ? static_cast<size_t>(rc_host) : 0) + "]";
      mismatches_.push_back(line);
    }
    if (!same) ++failed_;
  }

  // The last check makes a run that compared nothing fail instead of passing quietly.
  void report() const {
    for (const std::string &m : mismatches_) ADD_FAILURE() << m;
    EXPECT_EQ(failed_, 0U) << "of " << checked_ << " formats";
    EXPECT_GT(checked_, 0U);
  }

 private:
  template <typename T>
  static std::string describe(T value) {
    // The choice must be made at compile time: std::to_string takes no pointer, and std::string
    // cannot be built from a lone integer.
    if constexpr (std::is_pointer_v<T>) {
      return value == nullptr ? "null" : "\"" + std::string(value) + "\"";
    } else {
      return std::to_string(value);
    }
  }

  size_t checked_ = 0;
  size_t failed_ = 0;
  std::vector<std::string> mismatches_;
};

// The narrower sizes see these values cut down: 0x123456789abcdef0 is passed as 0x9abcdef0 when
// the argument is 32-bit, and 200 under "hhd" prints as -56.
const int64_t kValues[] = {0,
                           1,
                           -1,
                           42,
                           200,
                           255,
                           -32768,
                           65535,
                           INT32_MAX,
                           INT32_MIN,
                           static_cast<int64_t>(UINT32_MAX),
                           0x123456789abcdef0LL,
                           INT64_MIN,
                           INT64_MAX};

// For "hh" and "h" the argument is still a full int, because variadic calls promote smaller types;
// the conversion does the narrowing.
struct SizeLetter {
  const char *letters;
  bool wide;  // the argument is 64-bit
};
const SizeLetter kSizes[] = {{"", false},  {"hh", false}, {"h", false}, {"l", true},
                             {"ll", true}, {"z", true},   {"j", true},  {"t", true}};

class IntegerConversion : public testing::TestWithParam<char> {};

// One letter covers 32 flag sets, 6 widths, 8 precisions, 8 sizes and 14 values, or 172032
// comparisons.
TEST_P(IntegerConversion, MatchesHostPrintf) {
  const char conv = GetParam();
  const bool is_signed = conv == 'd' || conv == 'i';
  Comparer comparer;
  for (unsigned flags = 0; flags < 32; ++flags) {
    for (const Field &width : kWidths) {
      for (const Field &precision : kPrecisions) {
        for (const SizeLetter &size : kSizes) {
          // The brackets make padding visible on both sides. Flags 9 with "*", ".*", "ll" and 'd'
          // gives "[%-0*.*lld]".
          const std::string fmt = "[%" + flag_set(flags) + width.text + precision.text + size.letters + conv + "]";
          for (int64_t v : kValues) {
            if (size.wide) {
              if (is_signed) {
                comparer.check(fmt, width, precision, static_cast<long long>(v));
              } else {
                comparer.check(fmt, width, precision, static_cast<unsigned long long>(v));
              }
            } else if (is_signed) {
              comparer.check(fmt, width, precision, static_cast<int>(v));
            } else {
              comparer.check(fmt, width, precision, static_cast<unsigned int>(v));
            }
          }
        }
      }
    }
  }
  comparer.report();
}

INSTANTIATE_TEST_SUITE_P(AllLetters, IntegerConversion, testing::Values('d', 'i', 'u', 'o', 'x', 'X'),
                         [](const testing::TestParamInfo<char> &info) {
                           // The suffix keeps the names of 'x' and 'X' apart by more than letter
                           // case: "x" and "Xupper".
                           return std::string(1, info.param) + (info.param == 'X' ? "upper" : "");
                         });

// Flags that mean something for c and s ('+', ' ' and '#' are ignored by both).
const char *const kTextFlags[] = {"", "-", "0", "-0", "+ #"};

TEST(TextConversion, CharactersMatchHostPrintf) {
  Comparer comparer;
  for (const char *flags : kTextFlags) {
    for (const Field &width : kWidths) {
      const std::string fmt = std::string("[%") + flags + width.text + "c]";
      const int chars[] = {'A', 'z', 0, 255, 0x141, -1};
      // %c converts its int to unsigned char, so 0x141 prints as 'A' and -1 as byte 0xFF.
      for (int v : chars) comparer.check(fmt, width, Field{"", 0}, v);
    }
  }
  comparer.report();
}

TEST(TextConversion, StringsMatchHostPrintf) {
  const std::string long_text(300, 'q');
  const char *const strings[] = {
      "", "a", "hello", "eleven char", "twelve chars", "a text longer than eleven bytes", long_text.c_str()};
  Comparer comparer;
  for (const char *flags : kTextFlags) {
    for (const Field &width : kWidths) {
      for (const Field &precision : kPrecisions) {
        const std::string fmt = std::string("[%") + flags + width.text + precision.text + "s]";
        for (const char *s : strings) comparer.check(fmt, width, precision, s);
      }
    }
  }
  comparer.report();
}

// Both sides of one format with the same arguments.
#define EXPECT_SAME_AS_HOST(...)                                        \
  do {                                                                  \
    char ours_[2048];                                                   \
    char host_[2048];                                                   \
    const int rc_ours_ = core_format(ours_, sizeof ours_, __VA_ARGS__); \
    const int rc_host_ = host_format(host_, sizeof host_, __VA_ARGS__); \
    EXPECT_EQ(rc_ours_, rc_host_);                                      \
    EXPECT_EQ(std::string(ours_), std::string(host_));                  \
  } while (0)

TEST(MixedFormats, MatchHostPrintf) {
  // Text runs, doubled '%', conversions back to back.
  EXPECT_SAME_AS_HOST("%% load %s:%d%%%x|%-5d|%05d|%llx%c end %s\r\n", "eth0", 7, 255u, 42, -42, 0xdeadbeefcafeULL, 'Z',
                      "a text that is long enough to be copied");
  EXPECT_SAME_AS_HOST("%02x%02x%02x%02x%02x%02x%02x%02x", 0, 1, 0xab, 0x10, 0xff, 9, 0x7f, 0xc0);
  // The output is 511 + 1 + 512 + 1 + 512 = 1537 characters, which fits the macro's 2048-byte
  // buffers. The engine caps precision at 512, so a larger one would no longer match the host.
  EXPECT_SAME_AS_HOST("%.511d|%.512x|%#.512o", 1, 0xabu, 8u);
  // Expected on both sides: "    -005|ab    |xy".
  EXPECT_SAME_AS_HOST("%*.*d|%-*s|%.*s", 8, 3, -5, 6, "ab", 2, "xyz");
  EXPECT_SAME_AS_HOST("%d%s%%%c%%", 1, "", 'x');
}

}  // namespace
