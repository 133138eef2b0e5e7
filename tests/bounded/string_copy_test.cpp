// strcpy_s, strncpy_s, strcat_s: result codes, the dest[0] reset, the
// fit limit at destMax and the overlap rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bounded/bounded.h"
#include "tests/bounded/canary_buffer.h"

namespace {

// Checks the three string routines for return code, resulting string and the bytes around it. A
// table of StringCase entries drives the common cases through one loop; separate tests cover null
// destinations, alignment, copying a buffer onto itself and overlap. A reset here clears dest[0]
// only, unlike the memory routines, so the bytes behind it are checked to be unchanged. Errors
// without _RESET are expected to leave the destination alone.
constexpr size_t kBuf = 64;
constexpr size_t kTooLarge = BOUNDED_MAX_SIZE + 1UL;

enum class Fn { Copy, CopyN, Cat };

// Each function reads only some of the fields: count matters for CopyN, initial is set only for
// Cat. A null initial leaves pure canary, which strcat_s sees as a destination without a NUL.
struct StringCase {
  const char *name;
  Fn fn;
  size_t dest_max;
  const char *initial;  // strcat_s: the string already in dest (nullptr: canary only)
  const char *src;      // nullptr: a null source
  size_t count;         // strncpy_s only
  int rc;
  const char *result;  // on EOK the string in dest; else ignored
  Left left;           // on failure
};

// dest_max includes the NUL, so "abcde" fits in 6 but not in 5. For strncpy_s a count above
// dest_max is no error in itself; what must fit is the shorter of count and the source length,
// plus the NUL. "abcdef" with count 10 passes at size 7 and fails at 4.
const StringCase kCases[] = {
    // strcpy_s
    {"cpy size 0", Fn::Copy, 0, nullptr, "abc", 0, ERANGE, nullptr, Left::Untouched},
    {"cpy size too large", Fn::Copy, kTooLarge, nullptr, "abc", 0, ERANGE, nullptr, Left::Untouched},
    {"cpy null src", Fn::Copy, 8, nullptr, nullptr, 0, EINVAL_RESET, nullptr, Left::FirstByte},
    {"cpy length equals size", Fn::Copy, 5, nullptr, "abcde", 0, ERANGE_RESET, nullptr, Left::FirstByte},
    {"cpy length one below size", Fn::Copy, 6, nullptr, "abcde", 0, EOK, "abcde", Left::Untouched},
    {"cpy empty", Fn::Copy, 1, nullptr, "", 0, EOK, "", Left::Untouched},
    {"cpy inline, 31 chars", Fn::Copy, 40, nullptr, "0123456789012345678901234567890", 0, EOK,
     "0123456789012345678901234567890", Left::Untouched},
    {"cpy platform copy, 40 chars", Fn::Copy, 41, nullptr, "0123456789012345678901234567890123456789", 0, EOK,
     "0123456789012345678901234567890123456789", Left::Untouched},
    // strncpy_s
    {"ncpy size 0", Fn::CopyN, 0, nullptr, "abc", 3, ERANGE, nullptr, Left::Untouched},
    {"ncpy null src", Fn::CopyN, 8, nullptr, nullptr, 3, EINVAL_RESET, nullptr, Left::FirstByte},
    {"ncpy count 0", Fn::CopyN, 8, nullptr, "abc", 0, EOK, "", Left::Untouched},
    {"ncpy count too large", Fn::CopyN, 8, nullptr, "abc", kTooLarge, ERANGE_RESET, nullptr, Left::FirstByte},
    {"ncpy prefix", Fn::CopyN, 10, nullptr, "abcdef", 3, EOK, "abc", Left::Untouched},
    {"ncpy count above size, too long", Fn::CopyN, 4, nullptr, "abcdef", 10, ERANGE_RESET, nullptr, Left::FirstByte},
    {"ncpy count above size, fits", Fn::CopyN, 7, nullptr, "abcdef", 10, EOK, "abcdef", Left::Untouched},
    {"ncpy count equals size, fits", Fn::CopyN, 7, nullptr, "abcdef", 7, EOK, "abcdef", Left::Untouched},
    {"ncpy count equals size, too long", Fn::CopyN, 6, nullptr, "abcdef", 6, ERANGE_RESET, nullptr, Left::FirstByte},
    {"ncpy count one below size", Fn::CopyN, 6, nullptr, "abcdef", 5, EOK, "abcde", Left::Untouched},
    // strcat_s
    {"cat fits exactly", Fn::Cat, 5, "ab", "cd", 0, EOK, "abcd", Left::Untouched},
    {"cat one short", Fn::Cat, 4, "ab", "cd", 0, ERANGE_RESET, nullptr, Left::FirstByte},
    {"cat onto empty", Fn::Cat, 3, "", "cd", 0, EOK, "cd", Left::Untouched},
    {"cat empty source", Fn::Cat, 3, "ab", "", 0, EOK, "ab", Left::Untouched},
    {"cat dest unterminated", Fn::Cat, 8, nullptr, "cd", 0, EINVAL_RESET, nullptr, Left::FirstByte},
    {"cat long source", Fn::Cat, 64, "0123456789", "abcdefghijklmnopqrstuvwxyz", 0, EOK,
     "0123456789abcdefghijklmnopqrstuvwxyz", Left::Untouched},
};

TEST(StringCopy, ResultCodesAndResets) {
  for (const StringCase &c : kCases) {
    SCOPED_TRACE(c.name);
    CanaryBuffer<kBuf> dest;
    // Copies the NUL as well, so strcat_s can find the end; the bytes behind it stay canary.
    if (c.initial != nullptr) std::memcpy(dest.data(), c.initial, std::strlen(c.initial) + 1);
    int rc = -1;
    switch (c.fn) {
      case Fn::Copy:
        rc = strcpy_s(dest.data(), c.dest_max, c.src);
        break;
      case Fn::CopyN:
        rc = strncpy_s(dest.data(), c.dest_max, c.src, c.count);
        break;
      case Fn::Cat:
        rc = strcat_s(dest.data(), c.dest_max, c.src);
        break;
    }
    EXPECT_EQ(rc, c.rc);
    if (c.rc == EOK) {
      const size_t len = std::strlen(c.result);
      EXPECT_EQ(std::string(dest.data()), c.result);
      // This also shows that strncpy_s does not fill up with zeros as the standard strncpy does.
      EXPECT_TRUE(dest.all_canary(len + 1, kBuf + dest.kGuard)) << "wrote past the NUL";
    } else if (c.initial == nullptr) {
      EXPECT_TRUE(dest.left(c.left, c.dest_max));
    } else {
      // left() cannot be used here, because the old string still follows dest[0]. After "cat one
      // short" the 'b' of "ab" must survive.
      EXPECT_EQ(dest.bytes[0], 0);
      EXPECT_EQ(dest.bytes[1], static_cast<unsigned char>(c.initial[1])) << "reset more than dest[0]";
    }
  }
}

// With no destination there is nothing to reset, hence plain EINVAL and not EINVAL_RESET.
TEST(StringCopy, NullDestinationIsRefused) {
  EXPECT_EQ(strcpy_s(nullptr, 8, "a"), EINVAL);
  EXPECT_EQ(strncpy_s(nullptr, 8, "a", 1), EINVAL);
  EXPECT_EQ(strcat_s(nullptr, 8, "a"), EINVAL);
}

// Source and destination are shifted by the same offset, and lengths run from 0 to 40 characters.
// The largest case ends at 8 + 40 + 1 = 49 bytes, within the 56 of src.
TEST(StringCopy, InlineCopyWorksAtEveryAlignmentAndLength) {
  alignas(8) char src[56];
  for (size_t n = 0; n <= 40; ++n) {
    for (size_t offset : {0, 1, 3, 8}) {
      // Clearing src first provides the NUL behind the n characters and removes the previous
      // round's text.
      std::memset(src, 0, sizeof src);
      for (size_t i = 0; i < n; ++i) src[offset + i] = static_cast<char>('a' + i % 26);
      alignas(8) char dest[64];
      std::memset(dest, 0x7F, sizeof dest);
      ASSERT_EQ(strcpy_s(dest + offset, 48, src + offset), EOK);
      EXPECT_EQ(std::memcmp(dest + offset, src + offset, n + 1), 0) << n << "@" << offset;
      // A copy in whole words that rounds the length up would overwrite this byte. 0x7F is neither
      // a NUL nor one of the copied letters.
      EXPECT_EQ(dest[offset + n + 1], 0x7F) << n << "@" << offset;
    }
  }
}

// Copying a string onto itself is allowed, but its length is still checked: "abcdef" needs 7
// bytes, so a size of 6 resets it. Each function starts from its own array because a reset or a
// cut changes the contents.
TEST(StringCopy, SameBufferRules) {
  char s[16] = "abcdef";
  EXPECT_EQ(strcpy_s(s, 16, s), EOK);
  EXPECT_STREQ(s, "abcdef");
  EXPECT_EQ(strcpy_s(s, 6, s), ERANGE_RESET) << "no NUL within destMax";
  EXPECT_EQ(s[0], 0);

  char t[16] = "abcdef";
  EXPECT_EQ(strncpy_s(t, 16, t, 2), EOK);
  EXPECT_STREQ(t, "ab") << "the NUL cuts the string";

  char u[16] = "ab";
  // Appending a string to itself gives ERANGE_RESET, whereas a source further inside the same
  // string gives EOVERLAP_RESET.
  EXPECT_EQ(strcat_s(u, 16, u), ERANGE_RESET);
  EXPECT_EQ(u[0], 0);
}

TEST(StringCopy, OverlapIsRefused) {
  {
    char buf[32] = "abcdefgh";
    EXPECT_EQ(strcpy_s(buf + 2, 16, buf), EOVERLAP_RESET);
    EXPECT_EQ(buf[2], 0);
    // The untouched 'd' shows that only buf[2], the destination's first byte, was cleared.
    EXPECT_EQ(buf[3], 'd');
  }
  {
    // Source "ab" ends at buf+2; the destination buf+3 starts after its NUL.
    char buf[32] = "ab";
    EXPECT_EQ(strcpy_s(buf + 3, 16, buf), EOK);
    EXPECT_STREQ(buf + 3, "ab");
    // dest+3 NUL at +2: the NUL positions touch.
    char buf2[32] = "ab";
    // The destination starts on the source's own NUL, so one shared byte is enough for a refusal.
    EXPECT_EQ(strcpy_s(buf2 + 2, 16, buf2), EOVERLAP_RESET);
  }
  {
    char buf[32] = "abcdefgh";
    // Four characters and a NUL make five bytes: [0,5) and [1,6) overlap.
    EXPECT_EQ(strncpy_s(buf + 1, 16, buf, 4), EOVERLAP_RESET);
    EXPECT_EQ(buf[1], 0);
    char buf2[32] = "abcdefgh";
    EXPECT_EQ(strncpy_s(buf2 + 5, 16, buf2, 4), EOK) << "[5,10) and [0,5) do not touch";
    EXPECT_STREQ(buf2 + 5, "abcd");
  }
  {
    // strcat_s: the source is the tail of the destination's own string.
    char buf[32] = "abcd";
    // Appending at buf+4 would overwrite the NUL that ends the source "cd".
    EXPECT_EQ(strcat_s(buf, 32, buf + 2), EOVERLAP_RESET);
    EXPECT_EQ(buf[0], 0);
    // A source starting inside an unterminated destination.
    char full[8];
    std::memset(full, 'x', sizeof full);
    // Without a NUL in its 8 bytes a destination normally gives EINVAL_RESET; a source starting
    // inside it turns the result into EOVERLAP_RESET.
    EXPECT_EQ(strcat_s(full, sizeof full, full + 3), EOVERLAP_RESET);
    EXPECT_EQ(full[0], 0);
    // The source lies just behind the destination's size.
    char two[16] = "ab";
    std::memcpy(two + 8, "cd", 3);
    // The 8 destination bytes end right where the source begins, and the result "abcd" takes only
    // five of them.
    EXPECT_EQ(strcat_s(two, 8, two + 8), EOK);
    EXPECT_STREQ(two, "abcd");
  }
}

// The two size errors leave the buffer as it was, so it can serve all three calls. The null source
// does write: it clears dest[0].
TEST(StringCopy, StrcatRefusesSizeAndNullSourceWithoutWriting) {
  CanaryBuffer<8> dest;
  EXPECT_EQ(strcat_s(dest.data(), 0, "a"), ERANGE);
  EXPECT_EQ(strcat_s(dest.data(), kTooLarge, "a"), ERANGE);
  EXPECT_TRUE(dest.left(Left::Untouched, 8));
  EXPECT_EQ(strcat_s(dest.data(), 8, nullptr), EINVAL_RESET);
  EXPECT_TRUE(dest.left(Left::FirstByte, 8));
}

}  // namespace
