// The signed boot end to end: OS files signed with the fixture chain, device
// CRLs in the simulated NOR, the real signature library and the built-in
// (fixture) root. Each attack must end in the refusal code and lines.
#include <gtest/gtest.h>

#include <algorithm>

#include "loader/boot/check/cms_verify.h"
#include "loader/boot/load/load.h"
#include "loader/startup/tessarin_entry.h"
#include "tests/boot/check/signed_boot_fixture.h"

namespace boot_test {
namespace {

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

// A newer device CRL that revokes the signer is final: an older run in the
// other area, from before the revocation, never lets the file pass, in
// whichever area each run sits.
TEST_F(SignedBootTest, AnOlderAreaNeverOverrulesTheNewersRevocation) {
  board.pcf().numbers["sb_sig_board_crl_orv"] = 1;
  const Bytes older = fixture("file-crl-old.der");
  for (bool newer_in_back : {false, true}) {
    SCOPED_TRACE(newer_in_back ? "newer run in area 1" : "newer run in area 0");
    board.clear_log();
    put_area(newer_in_back ? kArea1 : kArea0, device_crl);
    put_area(newer_in_back ? kArea0 : kArea1, older);
    EXPECT_EQ(check(fixture("ospkg-old-revoked.bin"), BOOT_FILE_OSPKG), CMS_VERIFY_REFUSED) << log_dump();
    EXPECT_TRUE(logged(newer_in_back ? "Use back and main area crl\r\n" : "Use main and back area crl\r\n"));
    EXPECT_TRUE(logged_part("Cms verify begin err, ret 0x88200002")) << log_dump();
    EXPECT_FALSE(logged_part("Cms_sig verify area 1")) << log_dump();
    EXPECT_TRUE(logged("[ERROR] Area 0 crl revokes the signer, no other crl tried\r\n"));
    // The older run alone still lets a signer it does not revoke pass.
    board.clear_log();
    EXPECT_EQ(check(fixture("ospkg-old.bin"), BOOT_FILE_OSPKG), 0u) << log_dump();
  }
}

// No single failed allocation in the check of a package whose signer the
// device CRL revokes lets it pass: not in the CRL areas' checks, not in
// their comparison, not in a verification's CRL choice; in either mode.
TEST_F(SignedBootTest, RevokedSignerStaysRefusedWhicheverAllocationFails) {
  const Bytes pkg = fixture("ospkg-old-revoked.bin");
  for (uint64_t orv : {0u, 1u}) {
    board.pcf().numbers["sb_sig_board_crl_orv"] = orv;
    uint64_t n = 0;
    for (;; n++) {
      const std::string what = "orv " + std::to_string(orv) + ", allocation " + std::to_string(n);
      board.clear_failures();
      board.fail(BS_GROUP_SYS, BS_SYS_MALLOC, 0, n, 1);
      board.clear_calls();
      board.clear_log();
      const uint64_t live = board.heap().stats.live_blocks;
      const uint32_t r = check(pkg, BOOT_FILE_OSPKG);
      EXPECT_EQ(board.heap().stats.live_blocks, live) << what;
      if (board.call_count(BS_GROUP_SYS, BS_SYS_MALLOC) <= n) {
        EXPECT_EQ(r, CMS_VERIFY_REFUSED) << what;
        break;
      }
      EXPECT_NE(r, 0u) << what << "\n" << log_dump();
      EXPECT_FALSE(logged("File 4 sig verify success\r\n")) << what;
      if (HasFailure()) return;
    }
    EXPECT_GT(n, 100u) << "orv " << orv;
  }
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
  // The newer run refuses the revoked signer, and that is final.
  board.clear_log();
  EXPECT_EQ(check(fixture("kernel-new-revoked.bin")), CMS_VERIFY_REFUSED);
  EXPECT_TRUE(logged("Cms_sig verify area 0 err, 0xffff0013\r\n"));
  EXPECT_TRUE(logged("[ERROR] Area 0 crl revokes the signer, no other crl tried\r\n"));
  EXPECT_FALSE(logged_part("Cms_sig verify area 1"));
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

// Whole boots, each in its own child, of a signed package in both NAND
// areas on a secure board whose old-layout device CRL areas hold the run.
// One transient fault on the way to the signature check must not let a
// package boot that the board refuses without it.
const char kSecureBoard[] = R"({
  "nor": {"size": "0x1000000"},
  "nand": {"size": "0x400000"},
  "board_is_secure": 1,
  "pcf": {
    "envmainoffset": 1048576, "envbackoffset": 1114112, "envsize": 65536, "env_crc": 1,
    "sb_log_area_addr": [2097152, 2359296], "sb_log_media_type": 0,
    "osfilesupport": 1, "localboot": 3, "escape_support": 1,
    "ospkgloadaddr": {"number": "0x90000000"}, "ospkgsize": {"number": "0x200000"},
    "ospkg0addr": {"number": "0x0"}, "ospkg1addr": {"number": "0x200000"},
    "kernelloadaddr": {"number": "0x80080000"}, "kernelsize": {"number": "0x100000"},
    "initrdloadaddr": {"number": "0x88000000"}, "initrdsize": {"number": "0x100000"},
    "dtbloadaddr": {"number": "0x8f000000"}, "dtbsize": {"number": "0x10000"},
    "sb_sig_crl_area": [3670016, 3932160], "sb_sig_crl_area_size": 16384
  },
  "clock": {"counter_freq": 25000000, "start_us": 0},
  "ddr": [{"base": "0x80000000", "size": "0x40000000"}]
})";
constexpr uint64_t kBoardCrlArea0 = 0x380000, kBoardCrlArea1 = 0x3C0000;
constexpr uint64_t kBoardCrlAreaSize = 0x4000;

class SignedWholeBootTest : public ::testing::Test {
 protected:
  sim::SimBoard board;

  void SetUp() override {
    // The children inherit this process's boot state: the earlier tests'.
    g_sig_verify_need = -1;
    g_crl_to_kernel_allowed = 1;
    g_crl_to_kernel = CrlBlob{0, nullptr};
    g_crl_to_kernel_ready = 0;
    std::string error;
    ASSERT_TRUE(board.load_profile_text(kSecureBoard, "/", &error)) << error;
    const Bytes run = fixture("device-crl.der");
    for (uint64_t area : {kBoardCrlArea0, kBoardCrlArea1}) {
      std::copy(run.begin(), run.end(), board.nor().image.bytes.begin() + area + 0x100);
    }
  }
  void put_package(const Bytes &pkg) {
    for (uint64_t area : {0x0, 0x200000}) std::copy(pkg.begin(), pkg.end(), board.nand().image.bytes.begin() + area);
  }
  // A further profile, as the fault campaign gives it.
  void profile(const std::string &json) {
    std::string error;
    ASSERT_TRUE(board.load_profile_text(json, "/", &error)) << error;
  }
  sim::RunOutcome boot() {
    board.clear_captures();
    board.clear_calls();
    board.handoff.reset();
    return sim::sim_run_boot_forked(board, tessarin_entry);
  }
  // The position (from 0) among the operation's calls of a boot without
  // faults of the first one whose argument at index arg is value.
  uint64_t call_index(uint32_t group, uint32_t op, size_t arg, uint64_t value) {
    std::vector<sim::CallRecord> calls = board.calls(group, op);
    for (size_t i = 0; i < calls.size(); i++) {
      if (calls[i].args.size() > arg && calls[i].args[arg] == value) return i;
    }
    ADD_FAILURE() << "no such call";
    return 0;
  }
  static bool has(const sim::RunOutcome &out, const std::string &line) {
    return std::find(out.log.begin(), out.log.end(), line) != out.log.end();
  }
  static std::string dump(const sim::RunOutcome &out) {
    std::string s;
    for (const auto &l : out.log) s += l;
    return s;
  }
  void expect_reset(const sim::RunOutcome &out, const std::string &what) {
    EXPECT_EQ(out.end, sim::RunEnd::kReset) << what << ": " << sim::run_end_name(out.end) << "\n" << dump(out);
    EXPECT_FALSE(board.handoff.has_value()) << what;
  }
};

TEST_F(SignedWholeBootTest, GoodPackageHandsOff) {
  put_package(fixture("ospkg-old.bin"));
  const sim::RunOutcome out = boot();
  EXPECT_EQ(out.end, sim::RunEnd::kHandOffFdt) << sim::run_end_name(out.end) << "\n" << dump(out);
  EXPECT_TRUE(has(out, "File 4 sig verify success\r\n")) << dump(out);
}

TEST_F(SignedWholeBootTest, RevokedSignerStaysRefusedUnderOneFault) {
  put_package(fixture("ospkg-old-revoked.bin"));
  const sim::RunOutcome clean = boot();
  expect_reset(clean, "no fault");
  EXPECT_TRUE(has(clean, "Files 4 sig verify failed, 0xffff0013\r\n")) << dump(clean);
  // Counted on the boot without faults: on this board the area's read is
  // nor_flash.read number 5 (skip 4), as the campaign found.
  const uint64_t read = call_index(BS_GROUP_NOR_FLASH, BS_NOR_FLASH_READ, 1, kBoardCrlArea0);
  const uint64_t buffer = call_index(BS_GROUP_SYS, BS_SYS_MALLOC, 0, kBoardCrlAreaSize);
  struct Case {
    const char *what;
    std::string rule;
    const char *line;
  } cases[] = {
      {"the CRL area's read fails",
       R"({"fail": [{"op": "nor_flash.read", "skip": )" + std::to_string(read) + R"(, "times": 1}]})",
       "[ERROR] Failed to copy crl from flash\r\n"},
      {"the CRL buffer's allocation fails", R"({"heap_fail_nth": )" + std::to_string(buffer + 1) + "}",
       "[ERROR] Failed to malloc to load area crl\r\n"},
  };
  for (const auto &c : cases) {
    board.clear_failures();
    profile(c.rule);
    const sim::RunOutcome out = boot();
    expect_reset(out, c.what);
    EXPECT_TRUE(has(out, c.line)) << c.what << "\n" << dump(out);
    EXPECT_TRUE(has(out, "[ERROR] Device crl can not be checked, file refused\r\n")) << c.what;
    EXPECT_FALSE(has(out, "File 4 sig verify success\r\n")) << c.what;
  }
}

// A failed answer to "is the board secure" does not turn signatures off.
TEST_F(SignedWholeBootTest, TamperedPackageWithAFailedSecureQuery) {
  Bytes pkg = fixture("ospkg-new.bin");
  pkg[352 + 0x200] ^= 0x01;
  osfile::fix_crcs(pkg);
  put_package(pkg);
  profile(R"({"fail": [{"op": "boot.get_board_is_secure", "code": 5}]})");
  const sim::RunOutcome out = boot();
  expect_reset(out, "secure query failed");
  EXPECT_TRUE(has(out, "[ERROR] Get board is secure failed, ret 5\r\n")) << dump(out);
  EXPECT_FALSE(has(out, "No need to verify sig\r\n"));
  EXPECT_TRUE(has(out, "Files 4 sig verify failed, 0xffff0013\r\n")) << dump(out);
}

}  // namespace
}  // namespace boot_test
