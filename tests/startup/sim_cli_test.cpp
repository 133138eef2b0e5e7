// tessarin-sim as a user runs it: help, bad profiles, and the sample board.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "sim/cli/run_report.h"
#include "tools/osfile/osfile.h"

namespace {

namespace fs = std::filesystem;

struct Result {
  int status;
  std::string output;  // stdout and stderr
};

Result run_sim(const std::string &args) {
  std::string cmd = std::string("'") + TESSARIN_SIM_EXE + "' " + args + " 2>&1";
  FILE *pipe = popen(cmd.c_str(), "r");
  Result r{-1, {}};
  if (pipe == nullptr) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) r.output.append(buf, n);
  int raw = pclose(pipe);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return r;
}

class SimCliTest : public ::testing::Test {
 protected:
  SimCliTest() {
    dir = fs::temp_directory_path() / ("tessarin-sim-test-" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  ~SimCliTest() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(SimCliTest, HelpAndBadArguments) {
  Result help = run_sim("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("Usage: tessarin-sim"), std::string::npos);
  EXPECT_NE(help.output.find("Exit status:"), std::string::npos);

  Result unknown = run_sim("--bogus");
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.output.find("unknown argument '--bogus'"), std::string::npos);
  EXPECT_EQ(run_sim("--profile").status, 2);
}

TEST_F(SimCliTest, MissingOrMalformedProfileIsNamed) {
  const fs::path missing = dir / "nowhere";
  Result r = run_sim("--profile '" + missing.string() + "'");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.output.find(missing.string() + ": no such board profile directory"), std::string::npos) << r.output;

  const fs::path empty = dir / "empty";
  fs::create_directories(empty);
  r = run_sim("--profile '" + empty.string() + "'");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.output.find("has no board.json"), std::string::npos) << r.output;

  const fs::path bad = dir / "bad";
  fs::create_directories(bad);
  std::ofstream(bad / "board.json") << "{ \"pcf\": [1, 2,";
  r = run_sim("--profile '" + bad.string() + "'");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.output.find((bad / "board.json").string()), std::string::npos) << r.output;
}

TEST_F(SimCliTest, FlashTooLargeToHoldIsAProfileError) {
  const fs::path big = dir / "big";
  fs::create_directories(big);
  std::ofstream(big / "board.json") << R"({"nor": {"size": "0xffffffffffff"}})";
  Result r = run_sim("--quiet --profile '" + big.string() + "' --out '" + (dir / "big-out").string() + "'");
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_NE(r.output.find((big / "board.json").string() + ": nor.size: larger than 4 GiB"), std::string::npos)
      << r.output;
}

TEST_F(SimCliTest, SecureLogBytesThatAreNotTextStillGiveAnOutcome) {
  // The sample board with its first secure-log area claiming three records
  // that were never written (erased flash).
  const fs::path profile = dir / "erased-log";
  fs::copy(TESSARIN_TEST_SAMPLE_PROFILE, profile, fs::copy_options::recursive);
  {
    std::fstream nor(profile / "nor.bin", std::ios::in | std::ios::out | std::ios::binary);
    const uint8_t head[12] = {0x65, 0x6E, 0x6F, 0x64, 0, 0, 0, 0, 3, 0, 0, 0};
    nor.seekp(0x200000);
    nor.write(reinterpret_cast<const char *>(head), sizeof head);
    ASSERT_TRUE(static_cast<bool>(nor));
  }
  const fs::path out = dir / "erased-log-out";
  Result r = run_sim("--quiet --profile '" + profile.string() + "' --out '" + out.string() + "'");
  EXPECT_EQ(r.status, 0) << r.output;
  std::ifstream in(out / "outcome.json");
  nlohmann::json outcome = nlohmann::json::parse(in, nullptr, false);
  ASSERT_FALSE(outcome.is_discarded());
  EXPECT_EQ(outcome["end"], "handoff_fdt");
}

// The sample board with its board.json edited by edit.
fs::path edited_sample(const fs::path &dir, const std::string &name, const std::function<void(nlohmann::json &)> &edit) {
  const fs::path profile = dir / name;
  fs::copy(TESSARIN_TEST_SAMPLE_PROFILE, profile, fs::copy_options::recursive);
  nlohmann::json board;
  std::ifstream(profile / "board.json") >> board;
  edit(board);
  std::ofstream(profile / "board.json", std::ios::trunc) << board.dump(2);
  return profile;
}

TEST_F(SimCliTest, AHandOffThatReturnsResetsWithTheJumpCode) {
  const fs::path profile = edited_sample(dir, "returning", [](nlohmann::json &b) {
    b["fail"] = nlohmann::json::array({{{"op", "boot.bootup_linux_fdt"}, {"code", -5}}});
  });
  const fs::path out = dir / "returning-out";
  Result r = run_sim("--quiet --profile '" + profile.string() + "' --out '" + out.string() + "'");
  EXPECT_EQ(r.status, 10) << r.output;
  nlohmann::json outcome;
  std::ifstream(out / "outcome.json") >> outcome;
  EXPECT_EQ(outcome["reset"]["code"], "0x81200502");
  EXPECT_TRUE(outcome["handoff"].is_null());
  std::ifstream log(out / "firmware.log");
  std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("[ERROR] bootup linux with fdt fail.[-5]\n\r"), std::string::npos);
}

TEST_F(SimCliTest, MoreThanEightDdrRangesFromTheFirmwareAreClamped) {
  const fs::path profile = edited_sample(dir, "many-ddr", [](nlohmann::json &b) {
    nlohmann::json ddr = nlohmann::json::array({{{"base", "0x40000000"}, {"size", "0x40000000"}}});
    for (int i = 1; i < 10; ++i) ddr.push_back({{"base", std::to_string(0x100000000ull * i)}, {"size", "0x100000"}});
    b["ddr"] = ddr;
  });
  const fs::path out = dir / "many-ddr-out";
  Result r = run_sim("--quiet --profile '" + profile.string() + "' --out '" + out.string() + "'");
  EXPECT_EQ(r.status, 0) << r.output;
  std::ifstream log(out / "firmware.log");
  std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("[ERROR] DDR range count 10 exceeds 8, using the first 8\r\n"), std::string::npos);
}

TEST(SimCliReport, CodeNotRecordedWhenEveryWriteFailed) {
  // An earlier boot left the same code in early_reset_code2; this boot's
  // environment was not ready, so no key took the code.
  simcli::EnvState env;
  env.main.present = env.main.valid = true;
  env.main.entries = {{"early_reset_code", "0x5"}, {"early_reset_code1", "0x7"}, {"early_reset_code2", "0x81200500"}};
  std::vector<std::string> log = {"[ERROR] Boot OS failed, system will reboot(ret = 0x81200500)\r\n", "Reboot\r\n",
                                  "Save reset code to code2\r\n"};
  simcli::ResetCodeInfo recorded = simcli::reset_code_of(log, env, env);
  EXPECT_EQ(recorded.code, 0x81200500u);
  EXPECT_EQ(recorded.key, "early_reset_code2");

  log.push_back("[ERROR] Reboot record 0x81200500 failed\r\n");
  simcli::ResetCodeInfo failed = simcli::reset_code_of(log, env, env);
  EXPECT_EQ(failed.code, 0x81200500u);
  EXPECT_EQ(failed.key, "");
}

TEST_F(SimCliTest, SampleBoardEndsInAHandOffWithItsRecord) {
  const fs::path out = dir / "out";
  Result r = run_sim("--quiet --out '" + out.string() + "'");
  EXPECT_EQ(r.status, 0) << r.output;
  std::ifstream in(out / "outcome.json");
  nlohmann::json outcome = nlohmann::json::parse(in);
  EXPECT_EQ(outcome["end"], "handoff_fdt");
  EXPECT_EQ(outcome["exit_status"], 0);
  EXPECT_TRUE(outcome["reset"].is_null());
  for (const auto &[name, path] : outcome["files"].items()) {
    EXPECT_TRUE(fs::exists(path.get<std::string>())) << name;
  }
  // The device trace shows the PHY's bus set up and the run LED going off again.
  std::ifstream devices_in(outcome["files"]["devices"].get<std::string>());
  std::stringstream devices;
  devices << devices_in.rdbuf();
  EXPECT_NE(devices.str().find("mdio.init 0 0x100000\n"), std::string::npos) << devices.str();
  EXPECT_NE(devices.str().find("gpio.write 0 0x11 0\n"), std::string::npos) << devices.str();
  const nlohmann::json &h = outcome["handoff"];
  ASSERT_TRUE(h.is_object()) << outcome.dump(2);
  EXPECT_EQ(h["kind"], "fdt");
  for (const char *file : {"kernel", "initrd", "dtb"}) {
    const fs::path path = h["files"][file].get<std::string>();
    EXPECT_EQ(fs::file_size(path), std::stoull(h[std::string(file) + "_size"].get<std::string>(), nullptr, 16))
        << file;
  }
  EXPECT_NE(r.output.find("hand-off record (device tree):"), std::string::npos) << r.output;
  // The edited tree as libfdt reads it: DDR less the 64 MiB reserved at its top.
  ASSERT_EQ(h["memory_reg"].size(), 1u) << h.dump(2);
  EXPECT_EQ(h["memory_reg"][0]["base"], "0x40000000");
  EXPECT_EQ(h["memory_reg"][0]["size"], "0x3c000000");
  EXPECT_EQ(h["memory_compatible"], "os_mem");
  EXPECT_EQ(fs::file_size(h["files"]["dtb"].get<std::string>()),
            std::stoull(h["dtb_size"].get<std::string>(), nullptr, 16));
  bool boot_ok = false;
  for (const auto &entry : outcome["environment"]["entries"]) {
    boot_ok = boot_ok || (entry["name"] == "BOOT_OK0" && entry["value"] == "1");
  }
  EXPECT_TRUE(boot_ok);
}


osfile::Bytes read_bytes(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return osfile::Bytes((std::istreambuf_iterator<char>(in)), {});
}

// The signed sample board (secure) with another package in both NAND areas:
// every attack ends in a reset with the load stage's code, and the secure
// log says the package's signature failed.
TEST_F(SimCliTest, SignedSampleBoardRefusesEveryAttack) {
  const fs::path fixtures = TESSARIN_SIGNED_FIXTURES;
  struct Case {
    const char *what;
    fs::path package;
    std::function<void(osfile::Bytes &)> mutate;
  } cases[] = {
      {"tampered payload", fs::path(TESSARIN_TEST_SAMPLE_PROFILE) / "ospkg" / "ospkg-signed.bin",
       [](osfile::Bytes &p) { p[0x300] ^= 0x01; }},
      {"signer revoked by the device CRL", fixtures / "ospkg-new-revoked.bin", nullptr},
      {"attacker's root inside the CMS", fixtures / "ospkg-new-evil-root.bin", nullptr},
      {"leaf under a revoked same-name intermediate", fixtures / "ospkg-new-old-ca.bin", nullptr},
      {"missing timestamp", fixtures / "ospkg-new-notoken.bin", nullptr},
      {"kernel entry outside the signed range", fixtures / "ospkg-new.bin",
       [](osfile::Bytes &p) {
         uint32_t sig_off = osfile::get_be32(p, osfile::kOffSubs + 12 * 3 + 4);
         osfile::put_be32(p, osfile::kOffSubs + 4, sig_off);
         osfile::put_be32(p, osfile::kOffSubs + 8, 64);
       }},
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path profile = dir / ("attack" + std::to_string(n));
    const fs::path out = dir / ("attack" + std::to_string(n++) + "-out");
    fs::copy(TESSARIN_TEST_SAMPLE_PROFILE, profile, fs::copy_options::recursive);
    osfile::Bytes pkg = read_bytes(c.package);
    ASSERT_GT(pkg.size(), 0x400u);
    if (c.mutate) {
      c.mutate(pkg);
      osfile::fix_crcs(pkg);
    }
    {
      std::fstream nand(profile / "nand.bin", std::ios::in | std::ios::out | std::ios::binary);
      for (std::streamoff area : {0x0, 0x200000}) {
        nand.seekp(area);
        nand.write(reinterpret_cast<const char *>(pkg.data()), static_cast<std::streamsize>(pkg.size()));
      }
      ASSERT_TRUE(static_cast<bool>(nand));
    }
    Result r = run_sim("--quiet --profile '" + profile.string() + "' --out '" + out.string() + "'");
    EXPECT_EQ(r.status, 10) << r.output;
    std::ifstream in(out / "outcome.json");
    nlohmann::json outcome = nlohmann::json::parse(in);
    EXPECT_EQ(outcome["end"], "reset");
    EXPECT_EQ(outcome["reset"]["code"], "0x81200500") << outcome["reset"].dump();
    osfile::Bytes log = read_bytes(out / "secure-log.txt");
    std::string sec_log(log.begin(), log.end());
    EXPECT_NE(sec_log.find("Files 4 sig verify failed, 0xffff0013"), std::string::npos) << sec_log;
    EXPECT_EQ(sec_log.find("sig verify success"), std::string::npos) << sec_log;
  }
}

}  // namespace
