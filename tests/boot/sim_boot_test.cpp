// Whole boots on the simulator: the same OS package boots through
// tessarin_entry from every source, each boot in its own child process.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "ext4_image.h"
#include "platform/phys_mem.h"
#include "loader/startup/tessarin_entry.h"
#include "loopback_servers.h"
#include "sim/board/net_ext4/net_ext4.h"
#include "sim/board/sim_board.h"
#include "sim/cli/env_image.h"
#include "tools/osfile/osfile.h"

namespace boot_test {
namespace {

using osfile::Bytes;

// The NOR ranges must stay apart: environment copies at 0x100000 and 0x110000, each 0x10000 long,
// log areas from 0x200000 and 0x240000, packages at 0x400000 and 0x600000 with up to 0x200000
// each. The load addresses all lie in the DDR range from 0x80000000 to 0xC0000000.
const char kBoard[] = R"({
  "nor": {"size": "0x1000000"},
  "nand": {"size": "0x400000"},
  "pcf": {
    "envmainoffset": 1048576, "envbackoffset": 1114112, "envsize": 65536, "env_crc": 1,
    "sb_log_area_addr": [2097152, 2359296], "sb_log_media_type": 0,
    "osfilesupport": 1,
    "ospkgloadaddr": {"number": "0x90000000"}, "ospkgsize": {"number": "0x200000"},
    "ospkg0addr": {"number": "0x400000"}, "ospkg1addr": {"number": "0x600000"},
    "ospkgname": "ospkg.bin", "ospkg0dir": "/boot/ospkg.bin", "ospkg1dir": "/boot/ospkg.bin",
    "kernelloadaddr": {"number": "0x80080000"}, "kernelsize": {"number": "0x100000"},
    "initrdloadaddr": {"number": "0x88000000"}, "initrdsize": {"number": "0x100000"},
    "dtbloadaddr": {"number": "0x8f000000"}, "dtbsize": {"number": "0x10000"}
  },
  "clock": {"counter_freq": 25000000, "start_us": 0},
  "ddr": [{"base": "0x80000000", "size": "0x40000000"}]
})";
// Inside the DDR range, but clear of the package buffer, which ends at 0x90200000, so loading
// cannot overwrite the copy before it is read.
constexpr uint64_t kCopyAddr = 0xA0000000ull;
// Used for both the boot environment and the FTP server, so the login matches on both sides.
const char kUser[] = "tsruser";
const char kPassword[] = "Pw-sim-7";

// Each test picks a source through localboot, places the package there and calls expect_booted(),
// which writes the environment, boots in a child process and judges the log and the stored reset
// code.
class SimBootTest : public ::testing::Test {
 protected:
  sim::SimBoard board;
  Bytes kernel = Bytes(0x3000, 0x4B), initrd = Bytes(0x1000, 0x49), dtb;
  Bytes pkg;
  std::string tmp;
  // Only a list until boot() encodes it into NOR, so a test can add entries up to that point.
  simcli::EnvEntries env = {{"tsrserverip", "127.0.0.1"}, {"transuname", kUser}, {"ftplckword", kPassword}};

  void SetUp() override {
    std::string error;
    ASSERT_TRUE(board.load_profile_text(kBoard, "/", &error)) << error;
    dtb = osfile::dtc_compile("/dts-v1/;\n/ { model = \"sim\"; };\n");
    pkg = osfile::build_package(kernel, initrd, dtb);
    // A writable array and not a string literal, because mkdtemp() replaces the X characters in
    // place.
    char tmpl[] = "/tmp/tessarin-simboot-XXXXXX";
    tmp = mkdtemp(tmpl);
    // The models are reached through free functions and are not part of board, so ports or
    // partitions set by one test would carry over to the next. They are reset at both ends.
    sim::reset_net_ext4_models();
  }
  void TearDown() override {
    sim::reset_net_ext4_models();
    std::error_code ec;
    // With the error_code argument a failed removal does not throw out of TearDown().
    std::filesystem::remove_all(tmp, ec);
  }
  // Puts the same encoded copy at both offsets, so the loader finds the same entries whichever it
  // chooses. Overwriting them also drops a reset code left by an earlier boot in the same test.
  void write_env() {
    simcli::EnvLayout layout = simcli::env_layout_from_numbers(board.pcf().numbers);
    Bytes copy;
    std::string error;
    ASSERT_TRUE(simcli::env_encode_copy(env, layout, &copy, &error)) << error;
    auto &nor = board.nor().image.bytes;
    for (uint64_t off : {layout.main_offset, layout.back_offset})
      std::copy(copy.begin(), copy.end(), nor.begin() + off);
  }
  // Boot once; the reset code the run stored (the stage sequence ends with a
  // reset in this build), and the log.
  std::string boot(std::vector<std::string> *log) {
    write_env();
    sim::RunOutcome out = sim::sim_run_boot_forked(board, tessarin_entry);
    *log = out.log;
    // The code is read from this process's NOR image after the child has ended, so it relies on
    // the child's NOR writes being visible here.
    simcli::EnvState state =
        simcli::env_decode(board.nor().image.bytes, simcli::env_layout_from_numbers(board.pcf().numbers));
    // Null when neither copy can be used. That case and a missing entry both end as "none".
    const simcli::EnvCopy *c = state.chosen();
    const std::string *code = c ? simcli::env_find(c->entries, "early_reset_code") : nullptr;
    return code ? *code : "none";
  }
  // Matches whole lines, so the text passed in must include the closing "\r\n".
  static bool has(const std::vector<std::string> &log, const std::string &line) {
    for (const auto &l : log)
      if (l == line) return true;
    return false;
  }
  void expect_booted(const char *source) {
    std::vector<std::string> log;
    std::string code = boot(&log);
    std::string dump;
    for (const auto &l : log) dump += l;
    EXPECT_TRUE(has(log, std::string("Load OS from ") + source + "\r\n")) << dump;
    EXPECT_TRUE(has(log, "Begin to extract ospkg\r\n")) << dump;
    // The 0x3000-byte kernel plus its 0x160-byte head gives 0x3160, so the size shows that this
    // package was unpacked.
    EXPECT_TRUE(has(log, "Copy kernel, size=0x3160\r\n")) << dump;
    // The value "none" also passes these two checks, so the log lines above are the positive proof
    // of a boot.
    EXPECT_NE(code, "0x81200500") << dump;
    EXPECT_NE(code, "0x81200501") << dump;
  }
};

TEST_F(SimBootTest, Nand) {
  board.pcf().numbers["localboot"] = 3;
  std::copy(pkg.begin(), pkg.end(), board.nand().image.bytes.begin() + 0x200000);
  // The profile's 0x400000 is exactly the size of the NAND and so just past its end. The address
  // moves to where the package was put.
  board.pcf().numbers["ospkg0addr"] = 0x200000;
  expect_booted("nandflash");
}

TEST_F(SimBootTest, Nor) {
  board.pcf().numbers["localboot"] = 2;
  // Already the profile's ospkg0addr, so no setting has to change.
  std::copy(pkg.begin(), pkg.end(), board.nor().image.bytes.begin() + 0x400000);
  expect_booted("norflash");
}

TEST_F(SimBootTest, Sata) {
  if (mke2fs_path().empty()) GTEST_SKIP() << "mke2fs (e2fsprogs) is not installed";
  board.pcf().numbers["localboot"] = 4;
  std::string why, img = tmp + "/p1.img";
  ASSERT_TRUE(make_ext4_image(img, {{"/boot/ospkg.bin", pkg}}, 1024, &why)) << why;
  std::string error;
  // Applied on top of the first profile, whose settings and the localboot value set above stay in
  // force. The relative image name is resolved against tmp, as the next check confirms.
  ASSERT_TRUE(board.load_profile_text(R"({"ext4": {"partitions": {"1": "p1.img"}}})", tmp, &error)) << error;
  EXPECT_EQ(sim::ext4_model().partition_images[1], img);
  expect_booted("sata");
}

// A malformed partition entry is refused, not thrown out of the loader.
TEST_F(SimBootTest, ProfileRefusesBadPartitionNumbers) {
  // Not a number, empty, too large for 64 bits, and 2^32, one more than 32 bits can hold. The last
  // would become partition 0 if it were cut down to 32 bits.
  for (const char *number : {"x1", "", "99999999999999999999", "4294967296"}) {
    std::string error;
    std::string text = std::string(R"({"ext4": {"partitions": {")") + number + R"(": "p.img"}}})";
    EXPECT_FALSE(board.load_profile_text(text, tmp, &error)) << number;
    EXPECT_NE(error.find("ext4.partitions"), std::string::npos) << error;
  }
}

TEST_F(SimBootTest, HighMemory) {
  board.pcf().numbers["localboot"] = 3;  // NAND stays erased: only the copy can boot
  board.pcf().numbers["himem_boot_support"] = 1;
  env.push_back({"env_fastboot", "1"});
  char value[64];
  // Size first, then address: a package of 0x5000 bytes would give "0x5000@0xa0000000".
  std::snprintf(value, sizeof value, "0x%zx@0x%llx", pkg.size(), (unsigned long long)kCopyAddr);
  env.push_back({"highmem_ospkg", value});
  // The profile's DDR is mapped; the forked boot inherits the copy.
  std::memcpy(phys_to_ptr(kCopyAddr, pkg.size()), pkg.data(), pkg.size());
  expect_booted("highmem");
}

TEST_F(SimBootTest, TftpAndFtp) {
  ServeDir dir;
  dir.write("ospkg.bin", pkg.data(), pkg.size());
  // TFTP runs first. Each pass has its own server, which is gone before the next starts.
  for (bool ftp : {false, true}) {
    SCOPED_TRACE(ftp ? "ftp" : "tftp");
    LoopbackServer server;
    std::string why;
    if (!(ftp ? server.start_ftp(dir.path(), kUser, kPassword, &why) : server.start_tftp(dir.path(), &why))) {
      // Leaves the whole test, so when TFTP cannot start the FTP pass is not run either.
      GTEST_SKIP() << why;
    }
    (ftp ? sim::net_model().ftp_port : sim::net_model().tftp_port) = server.port();
    // localboot 0 selects FTP and 1 selects TFTP.
    board.pcf().numbers["localboot"] = ftp ? 0 : 1;
    expect_booted(ftp ? "ftp" : "tftp");
  }
}

}  // namespace
}  // namespace boot_test
