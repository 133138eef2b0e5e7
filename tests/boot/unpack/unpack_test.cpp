// Unpacking: extraction from the package, head stripping bounded by the
// data present and by max_size, and the multi-tree choice.
#include <gtest/gtest.h>

#include "tests/boot/boot_fixture.h"
#include "loader/boot/check/cc_head.h"
#include "loader/boot/unpack/unpack.h"

namespace boot_test {
namespace {

class UnpackTest : public BootFixture {
 protected:
  void SetUp() override {
    BootFixture::SetUp();
    // Fill every load region with a marker so untouched areas show.
    for (uint32_t t = 1; t <= 4; t++) put(kLoadAddr[t], Bytes(0x4000, 0xEE));
  }
  void set_select(std::vector<uint64_t> words) {
    board.pcf().numbers["multdtbmod"] = 1;
    board.pcf().arrays["multdtbsselectflag"] = words;
  }
  Bytes tree(const char *model) {
    return osfile::dtc_compile(std::string("/dts-v1/;\n/ { model = \"") + model + "\"; #address-cells = <2>; };\n");
  }
  uint32_t unpack_dtb(const Bytes &bare) {
    ctx.files[BOOT_FILE_KERNEL].load_addr = 0;
    ctx.files[BOOT_FILE_INITRD].load_addr = 0;
    put_file(BOOT_FILE_DTB, osfile::build_simple(bare, osfile::kDtbId));
    return unpack_os_file(&ctx);
  }
};

TEST_F(UnpackTest, FileModeStripsHeads) {
  Bytes k = payload(0x1000, 1), i = payload(0x300, 2), d = payload(0x100, 3);
  put_file(BOOT_FILE_KERNEL, osfile::build_simple(k, osfile::kKernelId));
  put_file(BOOT_FILE_INITRD, osfile::build_simple(i, osfile::kInitrdId));
  put_file(BOOT_FILE_DTB, osfile::build_simple(d, osfile::kDtbId));
  ASSERT_EQ(unpack_os_file(&ctx), 0u) << log_dump();
  EXPECT_EQ(get(kLoadAddr[1], k.size()), k);
  EXPECT_EQ(ctx.files[1].length, 0x1000u);
  EXPECT_EQ(get(kLoadAddr[1] + 0x1000, 352), Bytes(352, 0));
  EXPECT_EQ(get(kLoadAddr[1] + 0x1000 + 352, 1), Bytes(1, 0xEE));
  EXPECT_EQ(get(kLoadAddr[2], i.size()), i);
  EXPECT_EQ(ctx.files[3].length, 0x100u);
}

TEST_F(UnpackTest, SignatureBehindContentIsDropped) {
  osfile::FileSpec spec;
  spec.subs = {{osfile::kKernelId, payload(0x800)}, {osfile::kSigNewId, payload(0x90, 4)}};
  put_file(BOOT_FILE_KERNEL, osfile::build_file(spec));
  ctx.files[2].load_addr = ctx.files[3].load_addr = 0;
  ASSERT_EQ(unpack_os_file(&ctx), 0u);
  EXPECT_EQ(ctx.files[1].length, 0x800u);
  EXPECT_EQ(ctx.files[2].length, 0u);
}

TEST_F(UnpackTest, PackageModeExtractsAndStrips) {
  ctx.file_mode = 1;
  Bytes k = payload(0x1234, 1), i = payload(0x777, 2), d = payload(0x99, 3);
  put_file(BOOT_FILE_OSPKG, osfile::build_package(k, i, d));
  ASSERT_EQ(unpack_os_file(&ctx), 0u) << log_dump();
  EXPECT_EQ(get(kLoadAddr[1], k.size()), k);
  EXPECT_EQ(get(kLoadAddr[2], i.size()), i);
  EXPECT_EQ(get(kLoadAddr[3], d.size()), d);
  EXPECT_EQ(ctx.files[1].length, k.size());
  EXPECT_EQ(ctx.files[3].length, d.size());
  EXPECT_TRUE(logged("Copy kernel, size=0x1394\r\n"));
}

TEST_F(UnpackTest, PackageContentGoesStraightToItsLoadAddress) {
  // As a copy with its head and a strip of that head would leave the region:
  // the content, the head's length of zeros, the rest untouched.
  ctx.file_mode = 1;
  Bytes k = payload(0x1000, 1);
  put(kLoadAddr[1], Bytes(0x2000, 0xEE));
  put_file(BOOT_FILE_OSPKG, osfile::build_package(k, payload(0x10, 2), payload(0x10, 3)));
  ASSERT_EQ(unpack_os_file(&ctx), 0u) << log_dump();
  EXPECT_EQ(get(kLoadAddr[1], k.size()), k);
  EXPECT_EQ(get(kLoadAddr[1] + 0x1000, 352), Bytes(352, 0));
  EXPECT_EQ(get(kLoadAddr[1] + 0x1000 + 352, 0x2000 - 0x1000 - 352), Bytes(0x2000 - 0x1000 - 352, 0xEE));
}

TEST_F(UnpackTest, PackageOnAcpiBootLeavesTreeAlone) {
  ctx.file_mode = 1;
  ctx.acpi_boot_flag = 1;
  put_file(BOOT_FILE_OSPKG, osfile::build_package(payload(0x100), payload(0x100, 2), {}));
  ASSERT_EQ(unpack_os_file(&ctx), 0u) << log_dump();
  EXPECT_EQ(get(kLoadAddr[3], 0x4000), Bytes(0x4000, 0xEE));
  EXPECT_EQ(ctx.files[3].length, 0u);
}

TEST_F(UnpackTest, SkipsFilesWithoutAddress) {
  ctx.files[BOOT_FILE_INITRD].load_addr = 0;
  put_file(BOOT_FILE_KERNEL, osfile::build_simple(payload(0x10), osfile::kKernelId));
  put_file(BOOT_FILE_DTB, osfile::build_simple(payload(0x10), osfile::kDtbId));
  ASSERT_EQ(unpack_os_file(&ctx), 0u);
  EXPECT_EQ(get(kLoadAddr[2], 16), Bytes(16, 0xEE));
}

TEST_F(UnpackTest, PackageFailures) {
  ctx.file_mode = 1;
  struct Case {
    const char *what;
    Bytes pkg;
    uint64_t initrd_max;
    uint32_t expect;
    const char *line;
  } cases[] = {
      {"initrd missing",
       [] {
         osfile::FileSpec s;
         s.subs = {{osfile::kKernelId, osfile::build_simple(payload(0x10), osfile::kKernelId)}};
         return osfile::build_file(s);
       }(),
       kMaxSize, CC_ERR_NO_ID, "[ERROR] Get initrd from os pkg failed, ret=-2126512116\r\n"},
      {"initrd larger than its max_size", osfile::build_package(payload(0x10), payload(0x800), payload(0x10)), 0x800,
       0xFFFFFFFFu, "[ERROR] Invalid initrd info in os pkg: len=0x960\r\n"},
  };
  for (const auto &c : cases) {
    board.clear_log();
    put(kLoadAddr[2], Bytes(0x1000, 0xEE));
    ctx.files[2].max_size = c.initrd_max;
    put_file(BOOT_FILE_OSPKG, c.pkg);
    EXPECT_EQ(unpack_os_file(&ctx), c.expect) << c.what;
    EXPECT_TRUE(logged(c.line)) << c.what << "\n" << log_dump();
    EXPECT_TRUE(logged_part("[ERROR] Extract ospkg failed, ret ")) << c.what;
    EXPECT_EQ(get(kLoadAddr[2], 0x1000), Bytes(0x1000, 0xEE)) << c.what;
  }
}

// A package whose data length runs past its own region is not read from,
// even though its sub-file entries look sound against that length.
TEST_F(UnpackTest, PackageBeyondItsRegionIsRefused) {
  ctx.file_mode = 1;
  Bytes pkg = osfile::build_package(payload(0x100), payload(0x100, 2), payload(0x100, 3));
  put_file(BOOT_FILE_OSPKG, pkg);
  ctx.files[BOOT_FILE_OSPKG].max_size = pkg.size() - 1;
  EXPECT_EQ(unpack_os_file(&ctx), CC_ERR_NULL);
  EXPECT_TRUE(logged("[ERROR] Invalid pointer.\n"));
  EXPECT_EQ(get(kLoadAddr[1], 0x100), Bytes(0x100, 0xEE));
}

// An inner head may claim more data than its sub-file holds, or more than
// the region: nothing beyond what is present is moved.
TEST_F(UnpackTest, StrippingBoundedByDataPresentAndMaxSize) {
  ctx.file_mode = 1;
  Bytes inner = osfile::build_simple(payload(0x100), osfile::kKernelId);
  osfile::put_be32(inner, osfile::kOffDataLen, 0x1000);  // claims 0x1000, holds 0x100
  osfile::put_be32(inner, osfile::kOffSubNum, 1);
  osfile::FileSpec s;
  s.subs = {{osfile::kKernelId, inner},
            {osfile::kInitrdId, osfile::build_simple(payload(0x10), osfile::kInitrdId)},
            {osfile::kDtbId, osfile::build_simple(payload(0x10), osfile::kDtbId)}};
  put_file(BOOT_FILE_OSPKG, osfile::build_file(s));
  EXPECT_EQ(unpack_os_file(&ctx), UNPACK_ERR_FILE_LEN);
  EXPECT_TRUE(logged("[ERROR] Invalid kernel file length: len=0x1000,\r\n")) << log_dump();

  board.clear_log();
  ctx.file_mode = 3;
  ctx.files[1].max_size = 0x200;  // head + 0x100 fits, the zeroing behind it does not
  put_file(BOOT_FILE_KERNEL, osfile::build_simple(payload(0x100), osfile::kKernelId));
  put_file(BOOT_FILE_INITRD, osfile::build_simple(payload(0x10), osfile::kInitrdId));
  put_file(BOOT_FILE_DTB, osfile::build_simple(payload(0x10), osfile::kDtbId));
  EXPECT_EQ(unpack_os_file(&ctx), UNPACK_ERR_FILE_LEN);
  EXPECT_TRUE(logged("[ERROR] Invalid kernel file length: len=0x100,\r\n")) << log_dump();
}

TEST_F(UnpackTest, HeadWithoutLengthFails) {
  Bytes f = osfile::build_simple(payload(0x10), osfile::kKernelId);
  osfile::put_be32(f, osfile::kOffSubNum, 0);
  osfile::put_be32(f, osfile::kOffDataLen, 0xFFFFFFFFu);
  put_file(BOOT_FILE_KERNEL, f);
  EXPECT_EQ(unpack_os_file(&ctx), UNPACK_ERR_FILE_LEN);
  EXPECT_TRUE(logged("[ERROR] Invalid kernel file length: len=0x0,\r\n"));
}

TEST_F(UnpackTest, MultiTreeMatchMovesChosenTree) {
  Bytes t0 = tree("board-a"), t1 = tree("board-b"), t2 = tree("board-c");
  Bytes bare = osfile::build_dtbn({{{1, 2, 3, 4}, t0}, {{1, 2, 3, 5}, t1}, {{7, 0, 0, 9}, t2}});
  set_select({7, 0, 0, 9});
  ASSERT_EQ(unpack_dtb(bare), 0u) << log_dump();
  EXPECT_EQ(get(kLoadAddr[3], t2.size()), t2);
  EXPECT_EQ(ctx.files[3].length, t2.size());
  EXPECT_TRUE(logged("Select dtb index 2\r\n"));
  char line[64];
  std::snprintf(line, sizeof line, "Select dtb offset: 0x%zx\r\n", 16 + 3 * 32 + t0.size() + t1.size());
  EXPECT_TRUE(logged(line)) << log_dump();
}

TEST_F(UnpackTest, MultiTreeOffsetsFollowSizes) {
  Bytes bare = osfile::build_dtbn({{{1, 1, 1, 1}, payload(0x1000, 1)}, {{2, 2, 2, 2}, payload(0x2000, 2)}});
  set_select({2, 2, 2, 2});
  ASSERT_EQ(unpack_dtb(bare), 0u);
  EXPECT_TRUE(logged("Select dtb offset: 0x1050\r\n"));
  EXPECT_EQ(ctx.files[3].length, 0x2000u);
  EXPECT_EQ(get(kLoadAddr[3], 0x2000), payload(0x2000, 2));
}

TEST_F(UnpackTest, MultiTreeFallbacksKeepContainer) {
  Bytes good = osfile::build_dtbn({{{1, 2, 3, 4}, payload(0x40, 1)}, {{5, 6, 7, 8}, payload(0x40, 2)}});
  struct Case {
    const char *what;
    Bytes bare;
    std::vector<uint64_t> select;
    const char *line;
  } cases[] = {
      {"no match", good, {9, 9, 9, 9}, "[ERROR] No dtb matching ,it will use the default dtb\r\n"},
      {"three select words", good, {1, 2, 3}, "[ERROR] Get 3 select flags, please check pcf\r\n"},
      {"word wider than 32 bits",
       good,
       {0x100000001ull, 2, 3, 4},
       "[ERROR] No dtb matching ,it will use the default dtb\r\n"},
      {"bad entry magic",
       [&] {
         Bytes b = good;
         b[16 + 32] ^= 1;
         return b;
       }(),
       {5, 6, 7, 8},
       "[ERROR] Dts no 1 head is invalid,0x4554423a\r\n"},
      {"tree past the end",
       [&] {
         Bytes b = good;
         osfile::put_be32(b, 16 + 32 + 4, 0x41);
         return b;
       }(),
       {5, 6, 7, 8},
       "[ERROR] Dtb data err,over size 0x41 \r\n"},
      {"entry table past the end",
       [&] {
         Bytes b = good;
         osfile::put_be32(b, 4, 200);
         return b;
       }(),
       {5, 6, 7, 8},
       "[ERROR] Get match dtb failed.\r\n"},
      {"257 trees",
       [&] {
         Bytes b = good;
         osfile::put_be32(b, 4, 257);
         return b;
       }(),
       {5, 6, 7, 8},
       "[ERROR] Mult dtb data have 257 dts,this only support 256.\r\n"},
  };
  for (const auto &c : cases) {
    board.clear_log();
    set_select(c.select);
    ASSERT_EQ(unpack_dtb(c.bare), 0u) << c.what;
    EXPECT_TRUE(logged(c.line)) << c.what << "\n" << log_dump();
    EXPECT_TRUE(logged("Use dtb as single-dtb\r\n")) << c.what;
    EXPECT_EQ(ctx.files[3].length, c.bare.size()) << c.what;
    EXPECT_EQ(get(kLoadAddr[3], c.bare.size()), c.bare) << c.what;
  }
}

TEST_F(UnpackTest, MultiTreeCountZeroFails) {
  Bytes bare = osfile::build_dtbn({{{1, 2, 3, 4}, payload(0x40, 1)}});
  osfile::put_be32(bare, 4, 0);
  set_select({1, 2, 3, 4});
  EXPECT_EQ(unpack_dtb(bare), 34u);
  EXPECT_TRUE(logged("Mult dtb data have no dts\r\n"));
  EXPECT_TRUE(logged("[ERROR] orv_bt_select_dtb memmove_s err\r\n"));
}

TEST_F(UnpackTest, PlainTreeAndModeOff) {
  Bytes t = tree("single");
  set_select({1, 2, 3, 4});
  ASSERT_EQ(unpack_dtb(t), 0u);
  EXPECT_TRUE(logged("Dtb is single dtb type\r\n"));
  EXPECT_EQ(get(kLoadAddr[3], t.size()), t);
  board.clear_log();
  board.pcf().numbers["multdtbmod"] = 0;
  ASSERT_EQ(unpack_dtb(osfile::build_dtbn({{{1, 2, 3, 4}, t}})), 0u);
  EXPECT_FALSE(logged("Dtb is single dtb type\r\n"));
  EXPECT_FALSE(logged_part("Select dtb"));
}

}  // namespace
}  // namespace boot_test
