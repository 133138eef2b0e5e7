// The signed boot end to end: OS files signed with the fixture chain, device
// CRLs in the simulated NOR, the real signature library and the built-in
// (fixture) root. Each attack must end in the refusal code and lines.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "tests/boot/boot_fixture.h"
#include "loader/boot/check/cms_verify.h"
#include "loader/boot/load/load.h"

namespace boot_test {
namespace {

constexpr uint64_t kArea0 = 0x300000, kArea1 = 0x340000;
constexpr uint64_t kPssArea0 = 0x380000, kPssArea1 = 0x3C0000;
constexpr uint32_t kAreaSize = 0x4000;

Bytes fixture(const std::string &name) {
  std::ifstream in(std::string(TESSARIN_SIGNED_FIXTURES) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

class SignedBootTest : public BootFixture {
 protected:
  Bytes device_crl = fixture("device-crl.der");

  void SetUp() override {
    BootFixture::SetUp();
    board.board_is_secure = 1;
    g_crl_to_kernel = CrlBlob{0, nullptr};
    g_crl_to_kernel_ready = 0;
    board.nor().image.resize(8u << 20);
    board.pcf().arrays["sb_sig_crl_area"] = {kArea0, kArea1};
    board.pcf().numbers["sb_sig_crl_area_size"] = kAreaSize;
    board.pcf().arrays["sb_sig_pss_crl_area"] = {kPssArea0, kPssArea1};
    board.pcf().numbers["sb_sig_pss_crl_area_size"] = kAreaSize;
    // Both layouts' areas hold the device CRL run behind some unread bytes.
    for (uint64_t a : {kArea0, kArea1, kPssArea0, kPssArea1}) put_area(a, device_crl);
  }
  void put_area(uint64_t offset, const Bytes &run, uint32_t pos = 0x100) {
    auto &img = board.nor().image.bytes;
    std::fill(img.begin() + offset, img.begin() + offset + kAreaSize, 0xFF);
    std::copy(run.begin(), run.end(), img.begin() + offset + pos);
  }
  void erase_area(uint64_t offset) { put_area(offset, {}); }
  uint32_t check(const Bytes &file, uint32_t type = BOOT_FILE_KERNEL) {
    put_file(type, file);
    return bootfile_check_with(&ctx, type, false);
  }
};

TEST_F(SignedBootTest, GoodFilesPass) {
  struct Case {
    const char *name;
    uint32_t type;
  } cases[] = {
      {"kernel-new.bin", BOOT_FILE_KERNEL}, {"initrd-new.bin", BOOT_FILE_INITRD}, {"dtb-new.bin", BOOT_FILE_DTB},
      {"kernel-old.bin", BOOT_FILE_KERNEL}, {"ospkg-new.bin", BOOT_FILE_OSPKG},
      {"ospkg-old.bin", BOOT_FILE_OSPKG},
  };
  for (const auto &c : cases) {
    board.clear_log();
    EXPECT_EQ(check(fixture(c.name), c.type), 0u) << c.name << "\n" << log_dump();
    EXPECT_TRUE(logged("Cms sig ok\r\n")) << c.name;
    EXPECT_TRUE(logged("File " + std::to_string(c.type) + " sig verify success\r\n")) << c.name;
  }
}

// Every refusal: the glue's code, the library's reason on the way.
TEST_F(SignedBootTest, AttacksAreRefused) {
  struct Case {
    const char *what;
    const char *name;
    std::function<void(Bytes &)> mutate;
    const char *reason;  // part of a line that says why
  } cases[] = {
      {"tampered kernel", "kernel-new.bin",
       [](Bytes &f) {
         f[352 + 100] ^= 1;
         osfile::fix_crcs(f);
       },
       "[ERROR] Cms sig not match"},
      {"signer revoked by the device CRL (new layout)", "kernel-new-revoked.bin", nullptr,
       "Cms verify begin err, ret 0x88200002"},
      {"signer revoked, own older CRL does not revoke it (old layout)", "kernel-old-revoked.bin", nullptr,
       "Cms verify begin err, ret 0x88200002"},
      {"attacker's root inside the CMS", "kernel-new-evil-root.bin", nullptr, "Cms verify begin err, ret 0x88200004"},
      {"leaf under a revoked same-name intermediate", "kernel-new-old-ca.bin", nullptr,
       "Cms verify begin err, ret 0x88200002"},
      {"missing timestamp", "kernel-new-notoken.bin", nullptr, "Cms verify begin err, ret 0x88100001"},
  };
  for (const auto &c : cases) {
    board.clear_log();
    Bytes f = fixture(c.name);
    if (c.mutate) c.mutate(f);
    EXPECT_EQ(check(f), CMS_VERIFY_REFUSED) << c.what << "\n" << log_dump();
    EXPECT_TRUE(logged_part(c.reason)) << c.what << "\n" << log_dump();
    EXPECT_TRUE(logged("Files 1 sig verify failed, 0xffff0013\r\n")) << c.what;
  }
}

TEST_F(SignedBootTest, OldLayoutPackageOfARevokedSignerIsRefused) {
  // Its own older CRLs do not revoke the signer; the device run does.
  EXPECT_EQ(check(fixture("ospkg-old-revoked.bin"), BOOT_FILE_OSPKG), CMS_VERIFY_REFUSED) << log_dump();
  EXPECT_TRUE(logged_part("Cms verify begin err, ret 0x88200002")) << log_dump();
  EXPECT_TRUE(logged("Files 4 sig verify failed, 0xffff0013\r\n"));
}

TEST_F(SignedBootTest, BothAreasRevocationHoldsWithoutFallback) {
  board.pcf().numbers["sb_sig_board_crl_orv"] = 1;
  for (const char *name : {"kernel-new-revoked.bin", "kernel-old-revoked.bin"}) {
    board.clear_log();
    EXPECT_EQ(check(fixture(name)), CMS_VERIFY_REFUSED) << name << "\n" << log_dump();
    EXPECT_TRUE(logged("Use main and back area crl\r\n")) << name;
    EXPECT_FALSE(logged("Clear dev crl to check cms\r\n")) << name;
  }
  board.clear_log();
  EXPECT_EQ(check(fixture("kernel-new.bin")), 0u) << log_dump();
}

TEST_F(SignedBootTest, BothAreasNewerRunFirst) {
  board.pcf().numbers["sb_sig_board_crl_orv"] = 1;
  Bytes newer = fixture("device-crl-newer.der");
  put_area(kPssArea1, newer);
  ASSERT_EQ(check(fixture("kernel-new.bin")), 0u) << log_dump();
  EXPECT_TRUE(logged("CRL2 is newer.\r\n"));
  EXPECT_TRUE(logged("Use back and main area crl\r\n"));
  EXPECT_TRUE(logged("Crl load times 2\r\n"));
  EXPECT_TRUE(logged("Cms_sig verify area 0 success\r\n"));
  // The newer run refuses the revoked signer too; so does the older one.
  board.clear_log();
  EXPECT_EQ(check(fixture("kernel-new-revoked.bin")), CMS_VERIFY_REFUSED);
  EXPECT_TRUE(logged("Cms_sig verify area 0 err, 0xffff0013\r\n"));
  EXPECT_TRUE(logged("Cms_sig verify area 1 err, 0xffff0013\r\n"));
}

TEST_F(SignedBootTest, PackageKernelOutsideTheSignedRange) {
  Bytes f = fixture("ospkg-new.bin");
  uint32_t sig_off = osfile::get_be32(f, osfile::kOffSubs + 12 * 3 + 4);
  osfile::put_be32(f, osfile::kOffSubs + 4, sig_off);
  osfile::put_be32(f, osfile::kOffSubs + 8, 64);
  osfile::fix_crcs(f);
  EXPECT_EQ(check(f, BOOT_FILE_OSPKG), CMS_VERIFY_REFUSED);
  EXPECT_TRUE(logged("[ERROR] Ospkg content sub files are not the signed range\r\n"));
}

TEST_F(SignedBootTest, AreaWithOnlyTheOtherLayoutsCrls) {
  // New-layout areas erased; the old-layout areas still hold the run.
  erase_area(kPssArea0);
  erase_area(kPssArea1);
  EXPECT_EQ(check(fixture("kernel-new.bin")), CMS_VERIFY_REFUSED) << log_dump();
  EXPECT_TRUE(logged("Not found crl magic, 0xffffffff\r\n"));
  // Without any device CRL for its layout an old-layout file is judged by
  // its own CRLs alone, older ones included: the device areas must be kept.
  put_area(kPssArea0, device_crl);
  erase_area(kArea0);
  board.clear_log();
  EXPECT_EQ(check(fixture("kernel-old-revoked.bin")), 0u) << "the file's own CRL does not revoke it";
}

TEST_F(SignedBootTest, NotSecureBoardWithNsSupport) {
  board.board_is_secure = 0;
  board.pcf().numbers["sb_sig_ns_support"] = 1;
  EXPECT_EQ(check(fixture("kernel-new-revoked.bin")), CMS_VERIFY_REFUSED);
  EXPECT_EQ(check(fixture("kernel-new.bin")), 0u);
}

TEST_F(SignedBootTest, VerifiedBootLeavesTheHeapAsAnUnverifiedOne) {
  board.pcf().numbers["crl_to_kernel_enable"] = 1;
  board.pcf().numbers["crl_to_kernel_size"] = 0x4000;
  board.pcf().numbers["crl_to_kernel_addr"] = 0x1000000;
  uint64_t live = board.heap().stats.live_blocks;
  ASSERT_EQ(check(fixture("kernel-old.bin")), 0u) << log_dump();
  EXPECT_EQ(board.heap().stats.live_blocks, live);
  // The file's own (older) CRLs were copied first, then the device run.
  EXPECT_TRUE(logged_part("Success to init crl to kernel, 0x83000000"));
  EXPECT_TRUE(logged("Copy crl to kernel success\r\n"));
  EXPECT_EQ(g_crl_to_kernel.length, device_crl.size());
  EXPECT_EQ(get(0x83000000, device_crl.size()), device_crl);
}

TEST_F(SignedBootTest, BadPackageInMainAreaEscapesToTheGoodBackup) {
  Bytes good = fixture("ospkg-new.bin");
  Bytes bad = good;
  bad[352 + 0x200] ^= 0x01;
  osfile::fix_crcs(bad);
  ctx.file_mode = 1;
  ctx.load_type = LOAD_TYPE_NANDFLASH;
  ctx.cur_area = 0;
  BootFile &f = ctx.files[BOOT_FILE_OSPKG];
  f.area_addr[0] = 0x0;
  f.area_addr[1] = 0x200000;
  f.area_addr[2] = 0x600000;
  board.nand().image.resize(4u << 20);
  std::copy(bad.begin(), bad.end(), board.nand().image.bytes.begin());
  std::copy(good.begin(), good.end(), board.nand().image.bytes.begin() + 0x200000);
  board.pcf().numbers["escape_support"] = 1;
  EXPECT_EQ(load_os_file(&ctx), 0xFFFFFFFFu);
  EXPECT_TRUE(logged("Files 4 sig verify failed, 0xffff0013\r\n")) << log_dump();
  EXPECT_TRUE(logged("File 4 sig verify success\r\n"));
  EXPECT_TRUE(logged("Another area is ok, need reboot\r\n"));
  EXPECT_EQ(ctx.cur_area, 1u);
}

}  // namespace
}  // namespace boot_test
