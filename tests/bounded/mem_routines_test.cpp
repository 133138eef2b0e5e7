// memcpy_s, memmove_s, memset_s: result codes, which bytes are written, the
// full-size reset and the overlap rule.
#include <gtest/gtest.h>

#include <cstring>

#include "bounded/bounded.h"
#include "tests/bounded/canary_buffer.h"

namespace {

// Runs the three memory routines over tables of sizes, counts and null pointers and then inspects
// the destination bytes. memcpy_s and memmove_s share one table because they answer alike until
// ranges overlap; separate tests show memcpy_s refusing an overlap and memmove_s carrying it out.
// The table tests give each case a fresh CanaryBuffer, so stray writes stand out. Plain ERANGE and
// EINVAL go with an untouched destination, the _RESET codes with dest_max zeroed bytes.
constexpr size_t kBuf = 32;
// The smallest size refused as too large; BOUNDED_MAX_SIZE itself is accepted.
constexpr size_t kTooLarge = BOUNDED_MAX_SIZE + 1UL;

using CopyFn = int (*)(void *, size_t, const void *, size_t);

struct CopyCase {
  const char *name;
  size_t dest_max;
  bool null_dest;
  bool null_src;
  size_t count;
  int rc;
  Left left;  // Untouched also stands for "count bytes copied, the rest untouched" on EOK
};

// The order of checks shows here: a bad size wins over null pointers, and a null source is an
// error even when count is 0.
const CopyCase kCopyCases[] = {
    {"size 0", 0, false, false, 0, ERANGE, Left::Untouched},
    {"size too large", kTooLarge, false, false, 4, ERANGE, Left::Untouched},
    {"size check before dest", 0, true, true, 0, ERANGE, Left::Untouched},
    {"null dest", 16, true, false, 4, EINVAL, Left::Untouched},
    {"null src", 16, false, true, 4, EINVAL_RESET, Left::AllZero},
    {"null src count 0", 16, false, true, 0, EINVAL_RESET, Left::AllZero},
    {"count one past size", 16, false, false, 17, ERANGE_RESET, Left::AllZero},
    {"count equals size", 16, false, false, 16, EOK, Left::Untouched},
    {"count below size", 16, false, false, 15, EOK, Left::Untouched},
    {"count 0", 16, false, false, 0, EOK, Left::Untouched},
    {"largest size", BOUNDED_MAX_SIZE, false, false, 8, EOK, Left::Untouched},
};

void run_copy_cases(CopyFn fn, const char *fn_name) {
  unsigned char src[kBuf];
  // The source bytes run from 1 to 32, so a copied byte differs from both a zeroed one and the
  // 0xA5 canary.
  for (size_t i = 0; i < kBuf; ++i) src[i] = static_cast<unsigned char>(i + 1);
  for (const CopyCase &c : kCopyCases) {
    SCOPED_TRACE(std::string(fn_name) + ": " + c.name);
    CanaryBuffer<kBuf> dest;
    const int rc = fn(c.null_dest ? nullptr : dest.data(), c.dest_max, c.null_src ? nullptr : src, c.count);
    EXPECT_EQ(rc, c.rc);
    // On success left is ignored. In the null-destination cases dest is not passed in, so it has
    // to stay all canary.
    if (rc == EOK) {
      EXPECT_EQ(std::memcmp(dest.bytes, src, c.count), 0);
      EXPECT_TRUE(dest.all_canary(c.count, kBuf + dest.kGuard));
    } else {
      EXPECT_TRUE(dest.left(c.left, c.dest_max));
    }
  }
}

TEST(MemCopy, ResultCodesAndResets) {
  run_copy_cases(memcpy_s, "memcpy_s");
}
TEST(MemMove, ResultCodesAndResets) {
  run_copy_cases(memmove_s, "memmove_s");
}

TEST(MemCopy, OverlapIsRefusedAndResetsWholeDestination) {
  struct Case {
    size_t dest_off, src_off, count, dest_max;
    int rc;
  };
  // Overlap is judged on count, not dest_max: with offsets 0 and 8 and count 8 the source lies
  // inside the 16-byte destination, yet the copy is allowed. Offsets 0 and 7 share byte 7 and are
  // refused.
  const Case cases[] = {
      {1, 0, 8, 16, EOVERLAP_RESET},  // dest inside src
      {0, 7, 8, 16, EOVERLAP_RESET},  // src inside dest, last byte shared
      {8, 0, 8, 16, EOK},             // adjacent, nothing shared
      {0, 8, 8, 16, EOK},
      {4, 4, 8, 16, EOK},            // the same range: nothing moved
      {4, 4, 17, 16, ERANGE_RESET},  // the same range, too long
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "dest+" << c.dest_off << " src+" << c.src_off << " count " << c.count);
    unsigned char buf[48];
    // Values run from 0x40 to 0x6F, so a zero found later can only come from the reset.
    for (size_t i = 0; i < sizeof buf; ++i) buf[i] = static_cast<unsigned char>(0x40 + i);
    unsigned char before[48];
    std::memcpy(before, buf, sizeof buf);
    EXPECT_EQ(memcpy_s(buf + c.dest_off, c.dest_max, buf + c.src_off, c.count), c.rc);
    if (c.rc == EOK) {
      EXPECT_EQ(std::memcmp(buf + c.dest_off, before + c.src_off, c.count), 0);
    } else {
      for (size_t i = 0; i < c.dest_max; ++i) EXPECT_EQ(buf[c.dest_off + i], 0) << "byte " << i;
      EXPECT_EQ(buf[c.dest_off + c.dest_max], before[c.dest_off + c.dest_max]);
    }
  }
}

// The host memmove on a second copy supplies the expected bytes, and comparing all 64 also catches
// writes outside the range. At shift 15 the destination is 35 to 50 and the source 20 to 35, so
// one byte is shared.
TEST(MemMove, OverlappingRangesMoveInEitherDirection) {
  for (int shift : {1, -1, 5, -5, 15, -15}) {
    SCOPED_TRACE(shift);
    unsigned char buf[64];
    for (size_t i = 0; i < sizeof buf; ++i) buf[i] = static_cast<unsigned char>(i);
    unsigned char expect[64];
    std::memcpy(expect, buf, sizeof buf);
    const size_t src_off = 20;
    const size_t dest_off = static_cast<size_t>(20 + shift);
    std::memmove(expect + dest_off, expect + src_off, 16);
    ASSERT_EQ(memmove_s(buf + dest_off, 16, buf + src_off, 16), EOK);
    EXPECT_EQ(std::memcmp(buf, expect, sizeof buf), 0);
  }
}

TEST(MemSet, ResultCodesAndResets) {
  struct Case {
    const char *name;
    bool null_dest;
    size_t dest_max;
    size_t count;
    int rc;
  };
  // Size 0 passes only with count 0 and a real destination; with a null one it gives ERANGE, since
  // size is judged before the pointer.
  const Case cases[] = {
      {"size 0 count 0", false, 0, 0, EOK},
      {"size 0 count 1", false, 0, 1, ERANGE},
      {"size too large", false, kTooLarge, 0, ERANGE},
      {"null dest", true, 16, 0, EINVAL},
      {"null dest size 0", true, 0, 0, ERANGE},
      {"part", false, 16, 9, EOK},
      {"count equals size", false, 16, 16, EOK},
      {"count one past size", false, 16, 17, ERANGE_RESET},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CanaryBuffer<kBuf> dest;
    EXPECT_EQ(memset_s(c.null_dest ? nullptr : dest.data(), c.dest_max, c.count), c.rc);
    // The number of bytes that must be zero: count on success, the whole dest_max after a reset,
    // none otherwise. "part" expects 9 zeros and the canary from byte 9 on.
    const size_t zeroed = c.rc == EOK ? c.count : c.rc == ERANGE_RESET ? c.dest_max : 0;
    EXPECT_TRUE(dest.all_zero(0, zeroed));
    EXPECT_TRUE(dest.all_canary(zeroed, kBuf + dest.kGuard));
  }
}

}  // namespace
