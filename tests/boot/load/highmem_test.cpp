// Fast boot from copies in high memory named by the environment, and its
// fall back to the configured source.
#include <gtest/gtest.h>

#include "tests/boot/boot_fixture.h"

namespace boot_test {
namespace {

constexpr uint64_t kCopyAddr = kDdrBase + 0x2000000;

// NAND offset 0 and kCopyAddr hold the same package, so a boot succeeds from either source. The
// tests tell the two apart by the log, load_type, env_fastboot and the NAND read count, not by the
// loaded bytes.
class HighmemTest : public BootFixture {
 protected:
  Bytes pkg = osfile::build_package(payload(0x2000, 1), payload(0x800, 2), payload(0x100, 3));

  void SetUp() override {
    BootFixture::SetUp();
    init_env();
    // Each test starts with no copy named; SeparateFilesNeedEveryKey relies on highmem_initrd
    // being absent.
    for (const char *k : {"highmem_kernel", "highmem_initrd", "highmem_dtb", "highmem_ospkg"}) {
      (void)env_set(k, nullptr);
    }
    board.nand().image.resize(4u << 20);
    std::copy(pkg.begin(), pkg.end(), board.nand().image.bytes.begin());
    ctx.file_mode = 1;
    ctx.load_type = LOAD_TYPE_NANDFLASH;
    ctx.himem_boot_support = 1;
    ASSERT_EQ(env_set("env_fastboot", "1"), 0);
    put(kCopyAddr, pkg);
  }
  // The value is length@address, so "0x1000@0x10" names 0x1000 bytes at address 0x10.
  void copy_at(const std::string &value) { ASSERT_EQ(env_set("highmem_ospkg", value.c_str()), 0); }
  std::string hex(uint64_t v) {
    char b[32];
    std::snprintf(b, sizeof b, "0x%llx", (unsigned long long)v);
    return b;
  }
};

TEST_F(HighmemTest, FastBootTakesTheCopy) {
  copy_at(hex(pkg.size()) + "@" + hex(kCopyAddr));
  ASSERT_EQ(load_os_file(&ctx), 0u) << log_dump();
  EXPECT_EQ(get(kLoadAddr[BOOT_FILE_OSPKG], pkg.size()), pkg);
  EXPECT_TRUE(logged("Load OS from highmem\r\n"));
  EXPECT_TRUE(logged("jorb get highmem file config success\r\n"));
  // A fast boot that works keeps the flag at "1"; the tests that end up on the configured source
  // find it at "0".
  EXPECT_STREQ(env_get("env_fastboot"), "1");
  // This is what proves the copy was used, as the package in NAND would have loaded the same
  // bytes.
  EXPECT_EQ(board.call_count(BS_GROUP_NAND_FLASH, BS_NAND_FLASH_READ), 0u);
  EXPECT_EQ(ctx.load_type, LOAD_TYPE_HIGHMEM);
}

TEST_F(HighmemTest, SeparateFilesNeedEveryKey) {
  ctx.file_mode = 3;
  Bytes k = osfile::build_simple(payload(0x100), osfile::kKernelId);
  put(kCopyAddr, k);
  // The kernel copy is well formed and inside DDR, so the missing initrd key is what makes the
  // fast path fail.
  ASSERT_EQ(env_set("highmem_kernel", (hex(k.size()) + "@" + hex(kCopyAddr)).c_str()), 0);
  // No initrd key: the fast path fails and the configured source (every
  // file at NAND offset 0 here) runs.
  EXPECT_EQ(load_os_file(&ctx), 0u);
  EXPECT_TRUE(logged("[ERROR] Not Found highmem_initrd in env\r\n"));
  EXPECT_TRUE(logged("Load OS from highmem failed, try to load OS from default way.\r\n"));
  EXPECT_EQ(ctx.load_type, LOAD_TYPE_NANDFLASH);
}

// Every bad copy falls back to the configured source, which boots.
TEST_F(HighmemTest, BadCopiesFallBack) {
  // Each row breaks one thing about the value. The row crossing the end of DDR starts 0x10 bytes
  // below it with length 0x1000, so it runs 0xFF0 bytes past; the last row asks for 0x800001 bytes
  // where the room is 0x800000.
  struct Case {
    const char *what;
    std::string value;
    // Matched as part of a log line, so a row may stop before the text that varies.
    std::string line;
  } cases[] = {
      {"address 0", hex(pkg.size()) + "@0", "[ERROR] Invalid himem config for highmem_ospkg\r\n"},
      {"no at sign", hex(pkg.size()), "[ERROR] There is no @ in himem config: "},
      {"outside DDR", "0x1000@0x10", "[ERROR] Himem file 0x10 len 0x1000 is outside memory\r\n"},
      {"crosses the end of DDR", "0x1000@" + hex(kDdrBase + kDdrSize - 0x10),
       "[ERROR] Himem file 0x" + std::string(hex(kDdrBase + kDdrSize - 0x10)).substr(2) +
           " len 0x1000 is outside memory\r\n"},
      {"larger than the room", hex(kPkgMaxSize + 1) + "@" + hex(kCopyAddr), "[ERROR] MemCpy(himem file len 0x800001)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    board.clear_log();
    board.clear_calls();
    // The fallback of the row before left the flag at "0", so it is set again for this row to ask
    // for a fast boot.
    ASSERT_EQ(env_set("env_fastboot", "1"), 0);
    ctx.load_type = LOAD_TYPE_NANDFLASH;
    copy_at(c.value);
    EXPECT_EQ(load_os_file(&ctx), 0u) << log_dump();
    EXPECT_TRUE(logged_part(c.line)) << log_dump();
    EXPECT_TRUE(logged("Load OS from nandflash\r\n"));
    EXPECT_STREQ(env_get("env_fastboot"), "0");
    EXPECT_EQ(get(kLoadAddr[BOOT_FILE_OSPKG], pkg.size()), pkg);
  }
}

// A copy may end exactly at the end of DDR; one byte more is outside.
TEST_F(HighmemTest, CopyEndingAtTheEndOfDdrIsTakenOneByteMoreIsNot) {
  // Address plus length equals the end of DDR exactly, the last position that fits.
  const uint64_t at = kDdrBase + kDdrSize - pkg.size();
  put(at, pkg);
  copy_at(hex(pkg.size()) + "@" + hex(at));
  // Called directly rather than through load_os_file, so no fallback can hide a refusal.
  ASSERT_EQ(bootfile_load_highmem(&ctx, BOOT_FILE_OSPKG), 0u) << log_dump();
  EXPECT_EQ(get(kLoadAddr[BOOT_FILE_OSPKG], pkg.size()), pkg);
  EXPECT_FALSE(logged_part("outside memory"));

  board.clear_log();
  // Same address, length one greater: the range now ends one byte past DDR.
  copy_at(hex(pkg.size() + 1) + "@" + hex(at));
  EXPECT_EQ(bootfile_load_highmem(&ctx, BOOT_FILE_OSPKG), 0xFFFFFFFFu);
  EXPECT_TRUE(logged("[ERROR] Himem file " + hex(at) + " len " + hex(pkg.size() + 1) + " is outside memory\r\n"))
      << log_dump();
}

TEST_F(HighmemTest, HeadLengthBound) {
  Bytes head(pkg.begin(), pkg.begin() + 352);
  // The head is 352 (0x160) bytes, so a data length of 0x800000 - 351 = 0x7FFEA1 makes the total
  // 0x800001, one byte over the room.
  osfile::put_be32(head, osfile::kOffDataLen, (uint32_t)(kPkgMaxSize - 351));
  put(kCopyAddr, head);
  // The environment names the head alone, which lies inside DDR, so the refusal has to come from
  // the length fields in the head.
  copy_at("0x160@" + hex(kCopyAddr));
  EXPECT_EQ(bootfile_load_highmem(&ctx, BOOT_FILE_OSPKG), LOAD_ERR_FLASH);
  EXPECT_TRUE(logged("[ERROR] Load ospkg from highmem len=0x800001, size=0x800000\r\n")) << log_dump();
  // Added in 32 bits, 0x160 + 0xFFFFFFFF would wrap to 0x15F and seem to fit. The expected refusal
  // instead reports the data length as 0x0, with a different return code.
  osfile::put_be32(head, osfile::kOffDataLen, 0xFFFFFFFFu);
  put(kCopyAddr, head);
  EXPECT_EQ(bootfile_load_highmem(&ctx, BOOT_FILE_OSPKG), 0xFFFFFFFFu);
  EXPECT_TRUE(logged("[ERROR] H_len(0x160) or d_len(0x0) is 0\r\n"));
}

TEST_F(HighmemTest, NotSupportedMeansNoAttempt) {
  // The flag and a good copy are both in place, so only this setting keeps the load from trying
  // high memory.
  ctx.himem_boot_support = 0;
  copy_at(hex(pkg.size()) + "@" + hex(kCopyAddr));
  ASSERT_EQ(load_os_file(&ctx), 0u);
  EXPECT_FALSE(logged("Load OS from highmem\r\n"));
  // The flag is dropped even though no copy was tried.
  EXPECT_STREQ(env_get("env_fastboot"), "0");
}

}  // namespace
}  // namespace boot_test
