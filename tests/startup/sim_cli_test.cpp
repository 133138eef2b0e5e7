// tessarin-sim as a user runs it: help, bad profiles, and the sample board.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/board_services.h"
#include "sim/cli/run_report.h"
#include "tests/support/run_command.h"
#include "tools/osfile/osfile.h"

namespace {

namespace fs = std::filesystem;

using Result = CommandResult;

// Pastes args unquoted after the quoted program path, so a caller puts its own single quotes
// around every path it passes, as the tests below do with their --profile and --out values.
Result run_sim(const std::string &args) {
  return run_command(std::string("'") + TESSARIN_SIM_EXE + "' " + args);
}

// The sample board with its board.json edited by edit.
fs::path edited_sample(const fs::path &dir, const std::string &name,
                       const std::function<void(nlohmann::json &)> &edit) {
  // The whole sample is copied before anything is changed, so the shared sample stays as it was
  // for the other tests. fs::copy is given no overwrite option and throws when the files are
  // already there, so name must be new within dir.
  const fs::path profile = dir / name;
  fs::copy(TESSARIN_TEST_SAMPLE_PROFILE, profile, fs::copy_options::recursive);
  nlohmann::json board;
  // Both streams are temporaries that close at the end of their statement: the read is over before
  // the file is truncated, and the new text is on disk before the caller starts the simulator.
  std::ifstream(profile / "board.json") >> board;
  edit(board);
  std::ofstream(profile / "board.json", std::ios::trunc) << board.dump(2);
  return profile;
}

// Fixture that gives each test an empty scratch folder for its profiles and outputs. GoogleTest
// builds a new fixture per test while the process id stays the same, so the tests of one process
// use the same path in turn. Two of them both make a "board" folder there, which works only
// because the destructor removes everything in between.
class SimCliTest : public ::testing::Test {
 protected:
  SimCliTest() {
    // The process id keeps test processes that run at the same time out of each other's folders.
    dir = fs::temp_directory_path() / ("tessarin-sim-test-" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  ~SimCliTest() override { fs::remove_all(dir); }

  // A copy of the sample board with its board.json changed by `edit` and
  // both environment copies holding `entries`.
  fs::path sample_with(const std::string &name, const std::function<void(nlohmann::json &)> &edit,
                       const simcli::EnvEntries &entries) {
    // Starts from edited_sample, then writes one encoded environment over both copies in nor.bin.
    // The entries replace the sample's own, so a test sees only the variables it passes in.
    const fs::path profile = edited_sample(dir, name, edit);
    // These offsets have to match where the sample board keeps its environment. The copies lie
    // back to back: 0x100000 + 0x10000 = 0x110000 is the start of the second, which ends at
    // 0x120000.
    simcli::EnvLayout layout;
    layout.main_offset = 0x100000;
    layout.back_offset = 0x110000;
    layout.size = 0x10000;
    layout.crc_mode = true;
    std::vector<uint8_t> copy;
    std::string error;
    // EXPECT and not ASSERT, because the fatal form returns without a value and does not compile
    // in a function that returns a path.
    EXPECT_TRUE(simcli::env_encode_copy(entries, layout, &copy, &error)) << error;
    // Opened for reading and writing, which keeps the rest of the image; opening for output alone
    // would truncate it to the environment.
    std::fstream nor(profile / "nor.bin", std::ios::in | std::ios::out | std::ios::binary);
    for (uint64_t offset : {layout.main_offset, layout.back_offset}) {
      nor.seekp(static_cast<std::streamoff>(offset));
      nor.write(reinterpret_cast<const char *>(copy.data()), static_cast<std::streamsize>(copy.size()));
    }
    // A failed open, seek or write leaves the stream in a failed state, so this one check after
    // the loop covers both copies.
    EXPECT_TRUE(static_cast<bool>(nor));
    return profile;
  }

  // Boots a copy of the sample board (dir / name) edited by edit; its
  // outputs go to *out.
  Result boot_edited(const std::string &name, const std::function<void(nlohmann::json &)> &edit, fs::path *out) {
    // out must not be null. It is set before the run, so a caller can look into the folder
    // whatever status comes back.
    const fs::path profile = edited_sample(dir, name, edit);
    *out = dir / (name + "-out");
    return run_sim("--quiet --profile '" + profile.string() + "' --out '" + out->string() + "'");
  }

  static nlohmann::json outcome_in(const fs::path &out) {
    // Parses with exceptions off: a missing or broken outcome.json comes back as a discarded
    // value. Callers check is_discarded() before they index into it.
    std::ifstream in(out / "outcome.json");
    return nlohmann::json::parse(in, nullptr, false);
  }

  static std::string text_of(const fs::path &path) {
    // A file that cannot be opened reads as an empty text, so a search for an expected line fails
    // as a normal test failure. NOR images go through here too, as POSIX streams treat text and
    // binary alike.
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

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
  // As the last argument, --profile has no value to take; that gets the same status as an unknown
  // argument.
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
  // JSON cut off in the middle of an array. The message has to name the board.json at fault, not
  // only the profile folder.
  std::ofstream(bad / "board.json") << "{ \"pcf\": [1, 2,";
  r = run_sim("--profile '" + bad.string() + "'");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.output.find((bad / "board.json").string()), std::string::npos) << r.output;

  // Read whole: what follows a NUL byte is not dropped.
  std::ofstream(bad / "board.json", std::ios::binary | std::ios::trunc) << std::string("{}\0garbage", 10);
  r = run_sim("--profile '" + bad.string() + "'");
  EXPECT_EQ(r.status, 2);
  // The explicit length 10 keeps the NUL and the seven letters after it in the file; a plain
  // literal would end at the NUL. Bytes count from 1 here: the braces are bytes 1 and 2, the NUL
  // is byte 3.
  EXPECT_NE(r.output.find((bad / "board.json").string() + ": byte 3: a NUL byte after the JSON value"),
            std::string::npos)
      << r.output;
}

TEST_F(SimCliTest, FlashTooLargeToHoldIsAProfileError) {
  const fs::path big = dir / "big";
  fs::create_directories(big);
  // The size asked for is 2^48 - 1 bytes against a limit of 2^32, or 4 GiB. The profile gives no
  // image, so the size alone has to be refused, with the file, the key, the value and the limit in
  // the message.
  std::ofstream(big / "board.json") << R"({"nor": {"size": "0xffffffffffff"}})";
  Result r = run_sim("--quiet --profile '" + big.string() + "' --out '" + (dir / "big-out").string() + "'");
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_NE(r.output.find((big / "board.json").string() +
                          ": nor.size: \"0xffffffffffff\" is above the largest allowed, 0x100000000"),
            std::string::npos)
      << r.output;
}

TEST_F(SimCliTest, SecureLogBytesThatAreNotTextStillGiveAnOutcome) {
  // The sample board with its first secure-log area claiming three records
  // that were never written (erased flash).
  const fs::path profile = dir / "erased-log";
  fs::copy(TESSARIN_TEST_SAMPLE_PROFILE, profile, fs::copy_options::recursive);
  {
    // The block closes the stream, and so flushes it, before the simulator reads the image. Only
    // the 12 bytes of the head are replaced; the record space behind it keeps what the sample
    // holds there.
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
  // Erased flash reads as 0xFF, which is not valid UTF-8, and nlohmann's dump throws on such text
  // by default. An outcome that parses shows that the secure log's bytes did not stop it from
  // being written.
  nlohmann::json outcome = nlohmann::json::parse(in, nullptr, false);
  ASSERT_FALSE(outcome.is_discarded());
  EXPECT_EQ(outcome["end"], "handoff_fdt");
}

// A good copy holding these entries as stored ("name=value", or a bare text).
simcli::EnvState env_of(const std::vector<std::string> &stored) {
  // Splits each text at its first '=', so "a=b=c" becomes name "a" with value "b=c". A text
  // without '=' gets an empty value, just as "name=" does; only raw still tells the two apart. The
  // back copy is left at its defaults.
  simcli::EnvState env;
  env.main.present = env.main.valid = true;
  for (const auto &entry : stored) {
    env.main.raw.push_back(entry);
    const size_t eq = entry.find('=');
    env.main.entries.emplace_back(entry.substr(0, eq), eq == std::string::npos ? "" : entry.substr(eq + 1));
  }
  return env;
}

// The log of a boot that failed with 0x81200500, the code the two report tests below look for.
// Entries keep their line endings. A test that needs more lines appends to its own copy.
const std::vector<std::string> kFailedBootLog = {"[ERROR] Boot OS failed, system will reboot(ret = 0x81200500)\r\n",
                                                 "Reboot\r\n"};

TEST_F(SimCliTest, AHandOffThatReturnsResetsWithTheJumpCode) {
  const fs::path profile = edited_sample(dir, "returning", [](nlohmann::json &b) {
    // One injected fault: the jump to the kernel comes back with -5. The same -5 has to turn up in
    // the firmware log, while the reset carries the loader's own code 0x81200502.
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
  // This line ends in \n\r while others end in \r\n; the search is byte for byte, so the order
  // matters.
  EXPECT_NE(text.find("[ERROR] bootup linux with fdt fail.[-5]\n\r"), std::string::npos);
}

// The package verifies, but no kernel was placed: the hand-off stage fails
// and the board resets instead of starting address 0.
TEST_F(SimCliTest, ABoardWithoutAKernelAddressResetsWithTheJumpCode) {
  fs::path out;
  // Only the kernel's load address is taken out of the board's settings, so everything up to the
  // hand-off still works. The log then shows address and size both as 0.
  Result r = boot_edited("no-kernel", [](nlohmann::json &b) { b["pcf"].erase("kernelloadaddr"); }, &out);
  EXPECT_EQ(r.status, 10) << r.output;
  nlohmann::json outcome = outcome_in(out);
  ASSERT_FALSE(outcome.is_discarded());
  // The same code as for a jump that returns, since both fail in the hand-off stage. A failure in
  // the load stage gives 0x81200500 instead.
  EXPECT_EQ(outcome["reset"]["code"], "0x81200502");
  EXPECT_TRUE(outcome["handoff"].is_null());
  EXPECT_NE(text_of(out / "firmware.log").find("[ERROR] No kernel to boot, addr 0x0, size 0x0\r\n"), std::string::npos);
}

// The package's head is read wherever the package was loaded.
TEST_F(SimCliTest, APackageLoadedAtAnUnalignedAddressBoots) {
  fs::path out;
  Result r = boot_edited(
      "odd-load",
      [](nlohmann::json &b) {
        // 0x50000002 leaves 2 when divided by 4, so 32-bit fields in the package's head no longer
        // lie on their natural boundary. The double braces build an object with the single key
        // "number".
        b["pcf"]["ospkgloadaddr"] = {{"number", "0x50000002"}};
      },
      &out);
  EXPECT_EQ(r.status, 0) << r.output;
  nlohmann::json outcome = outcome_in(out);
  ASSERT_FALSE(outcome.is_discarded());
  EXPECT_EQ(outcome["end"], "handoff_fdt");
  EXPECT_NE(text_of(out / "firmware.log").find("File 4 sig verify success\r\n"), std::string::npos);
}

TEST_F(SimCliTest, MoreThanEightDdrRangesFromTheFirmwareAreClamped) {
  const fs::path profile = edited_sample(dir, "many-ddr", [](nlohmann::json &b) {
    // Ten ranges in all: 1 GiB at 0x40000000, then nine of 1 MiB at multiples of 4 GiB, from
    // 4294967296 to 38654705664 as decimal text. The large one comes first and so stays among the
    // eight that are kept, which lets the boot still reach its hand-off.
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
  simcli::EnvState env = env_of({"early_reset_code=0x5", "early_reset_code1=0x7", "early_reset_code2=0x81200500"});
  std::vector<std::string> log = kFailedBootLog;
  log.push_back("Save reset code to code2\r\n");
  simcli::ResetCodeInfo recorded = simcli::reset_code_of(log, env, env);
  EXPECT_EQ(recorded.code, 0x81200500u);
  EXPECT_EQ(recorded.key, "early_reset_code2");

  // The one difference from the call above is this failure line. The code is still reported, as
  // the log names it, but the key becomes empty.
  log.push_back("[ERROR] Reboot record 0x81200500 failed\r\n");
  simcli::ResetCodeInfo failed = simcli::reset_code_of(log, env, env);
  EXPECT_EQ(failed.code, 0x81200500u);
  EXPECT_EQ(failed.key, "");
}

TEST(SimCliReport, KeyIsTheOneTheLoaderReadAndWrote) {
  // The loader reads the first "name=" entry with its own number rules and
  // appends the entry it sets; an earlier boot's code in
  // early_reset_code2 must not be taken for this boot's.
  const struct {
    const char *what;
    std::vector<std::string> before, after;
    const char *key;
  } cases[] = {
      {"entry without '=' reads as absent",
       {"early_reset_code", "early_reset_code2=0x81200500"},
       {"early_reset_code", "early_reset_code2=0x81200500", "early_reset_code=0x81200500"},
       "early_reset_code"},
      {"-1 reads as 0",
       {"early_reset_code=-1", "early_reset_code2=0x81200500"},
       {"early_reset_code2=0x81200500", "early_reset_code=0x81200500"},
       "early_reset_code"},
      {"doubled prefix reads as 0",
       {"early_reset_code=0x0x5", "early_reset_code2=0x81200500"},
       {"early_reset_code2=0x81200500", "early_reset_code=0x81200500"},
       "early_reset_code"},
      {"two entries of one name: the first is read, the written one appended",
       {"early_reset_code=0x5", "early_reset_code1=0x0", "early_reset_code1=0x9", "early_reset_code2=0x81200500"},
       {"early_reset_code=0x5", "early_reset_code1=0x9", "early_reset_code2=0x81200500",
        "early_reset_code1=0x81200500"},
       "early_reset_code1"},
  };
  // In each case early_reset_code2 already holds 0x81200500 before the boot, so a search by value
  // alone would name the wrong key. In the last case early_reset_code is taken by 0x5, and the
  // first early_reset_code1 reads 0x0 and is free. Setting it drops that entry and appends the new
  // one, so afterwards 0x9 comes first under that name and the boot's code second.
  for (const auto &c : cases) {
    simcli::ResetCodeInfo info = simcli::reset_code_of(kFailedBootLog, env_of(c.before), env_of(c.after));
    EXPECT_EQ(info.code, 0x81200500u) << c.what;
    EXPECT_EQ(info.key, c.key) << c.what;
  }
}

TEST_F(SimCliTest, SampleBoardEndsInAHandOffWithItsRecord) {
  const fs::path out = dir / "out";
  // No --profile is given: this run covers the board the program picks by itself. Parsing below is
  // left to throw, which fails the test when the outcome is missing or broken.
  Result r = run_sim("--quiet --out '" + out.string() + "'");
  EXPECT_EQ(r.status, 0) << r.output;
  std::ifstream in(out / "outcome.json");
  nlohmann::json outcome = nlohmann::json::parse(in);
  EXPECT_EQ(outcome["end"], "handoff_fdt");
  EXPECT_EQ(outcome["exit_status"], 0);
  EXPECT_TRUE(outcome["reset"].is_null());
  // Each path the outcome lists must exist, so a file cannot be announced without having been
  // written.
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
  // handoff is null when no kernel was started, so this must stop the test before the fields are
  // read. h is a const reference, and indexing a const object with a missing key is undefined
  // instead of adding a null.
  ASSERT_TRUE(h.is_object()) << outcome.dump(2);
  EXPECT_EQ(h["kind"], "fdt");
  for (const char *file : {"kernel", "initrd", "dtb"}) {
    const fs::path path = h["files"][file].get<std::string>();
    // Sizes are hexadecimal text in the outcome; stoull with base 16 accepts the 0x prefix. Each
    // image file must be exactly as long as its recorded size.
    EXPECT_EQ(fs::file_size(path), std::stoull(h[std::string(file) + "_size"].get<std::string>(), nullptr, 16)) << file;
  }
  EXPECT_NE(r.output.find("hand-off record (device tree):"), std::string::npos) << r.output;
  // The edited tree as libfdt reads it: DDR less the 64 MiB reserved at its top.
  ASSERT_EQ(h["memory_reg"].size(), 1u) << h.dump(2);
  EXPECT_EQ(h["memory_reg"][0]["base"], "0x40000000");
  // 64 MiB is 0x4000000, and 0x40000000 - 0x4000000 = 0x3c000000.
  EXPECT_EQ(h["memory_reg"][0]["size"], "0x3c000000");
  EXPECT_EQ(h["memory_compatible"], "os_mem");
  EXPECT_EQ(fs::file_size(h["files"]["dtb"].get<std::string>()),
            std::stoull(h["dtb_size"].get<std::string>(), nullptr, 16));
  bool boot_ok = false;
  for (const auto &entry : outcome["environment"]["entries"]) {
    // The entries form a list of name and value pairs, so the scan looks at all of them and does
    // not depend on where the loader put this one.
    boot_ok = boot_ok || (entry["name"] == "BOOT_OK0" && entry["value"] == "1");
  }
  EXPECT_TRUE(boot_ok);
}

// Both environment reads fail at start-up: the boot goes on without an
// environment and leaves both copies, the MAC among them, as they were.
TEST_F(SimCliTest, UnreadableEnvironmentIsLeftAsItIs) {
  fs::path out;
  Result r = boot_edited(
      "env-unread",
      [](nlohmann::json &b) {
        // The first two NOR reads succeed and the next two fail, which are the reads of the main
        // and the back copy. These counts follow the loader's order of reads: one more NOR read
        // ahead of the environment would move the fault to another place.
        b["fail"] = nlohmann::json::array({{{"op", "nor_flash.read"}, {"skip", 2}, {"times", 2}}});
      },
      &out);
  EXPECT_EQ(r.status, 0) << r.output;
  const std::string log = text_of(out / "firmware.log");
  EXPECT_NE(log.find("[ERROR] Env main copy could not be read, it is left as it is\n\r"), std::string::npos) << log;
  EXPECT_NE(log.find("[ERROR] Env back copy could not be read, it is left as it is\n\r"), std::string::npos) << log;

  constexpr std::streamoff kCopies = 0x100000, kCopiesEnd = 0x120000;  // main, then back
  const std::string before = text_of(dir / "env-unread" / "nor.bin"), after = text_of(out / "nor.bin");
  // Equal sizes are needed before the ranges are compared. The range is 0x20000 bytes, both copies
  // together, and comparing it as a bool keeps 128 KiB of flash out of a failure message.
  ASSERT_EQ(after.size(), before.size());
  EXPECT_TRUE(before.compare(kCopies, kCopiesEnd - kCopies, after, kCopies, kCopiesEnd - kCopies) == 0);

  nlohmann::json outcome = outcome_in(out);
  ASSERT_FALSE(outcome.is_discarded());
  // The faults hit the loader's reads, not the stored bytes, so the report still finds a good main
  // copy with the MAC in it.
  EXPECT_EQ(outcome["environment"]["main_copy"], "good");
  std::string mac;
  for (const auto &entry : outcome["environment"]["entries"]) {
    if (entry["name"] == "eth0.ethaddr") mac = entry["value"];
  }
  EXPECT_EQ(mac, "02:54:53:52:00:01");
}

TEST_F(SimCliTest, RunThatReturnsShowsTheRecordedResetCode) {
  // The OS cannot be read and there is no reset service: the loader records
  // the code, the reset returns and the entry point goes back to the firmware.
  const fs::path profile = sample_with("no-reset",
                                       [](nlohmann::json &b) {
                                         // Without this operation the reset request comes back to
                                         // the loader, so the run ends as "returned" with status
                                         // 11 and not as a reset with status 10.
                                         b["omit_ops"] = {"reset.reboot"};
                                         b["fail"] = {{{"op", "nand_flash.read"}, {"code", 1}}};
                                       },
                                       {{"early_reset_code", "-1"}});
  // The stored -1 reads as 0, which leaves early_reset_code free to take this boot's code. The
  // same key is therefore expected in the outcome and in the printed summary.
  const fs::path out = dir / "no-reset-out";
  Result r = run_sim("--quiet --profile '" + profile.string() + "' --out '" + out.string() + "'");
  EXPECT_EQ(r.status, 11) << r.output;
  nlohmann::json outcome = outcome_in(out);
  ASSERT_FALSE(outcome.is_discarded());
  EXPECT_EQ(outcome["end"], "returned");
  // No reset was carried out, so there is no type to report, while the code the loader recorded is
  // still shown.
  EXPECT_EQ(outcome["reset"]["type"], nullptr);
  EXPECT_EQ(outcome["reset"]["code"], "0x81200500");
  EXPECT_EQ(outcome["reset"]["code_key"], "early_reset_code");
  EXPECT_NE(r.output.find("reset code 0x81200500 recorded in \"early_reset_code\""), std::string::npos) << r.output;
}

TEST_F(SimCliTest, FtpPasswordIsMaskedInEveryOutput) {
  const fs::path profile =
      sample_with("password", [](nlohmann::json &) {}, {{"transuname", "tessarin"}, {"ftplckword", "Pw-secret-9"}});
  const fs::path out = dir / "password-out";
  // --quiet is left out, so the search for the password covers the fuller printed output as well
  // as the files.
  Result r = run_sim("--profile '" + profile.string() + "' --out '" + out.string() + "'");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find("Pw-secret-9"), std::string::npos);
  for (const char *file : {"console.txt", "firmware.log", "environment.txt", "secure-log.txt", "outcome.json"}) {
    EXPECT_EQ(text_of(out / file).find("Pw-secret-9"), std::string::npos) << file;
  }
  // The mask has eight characters and the password eleven, so its length does not show either.
  EXPECT_NE(text_of(out / "environment.txt").find("ftplckword=********\n"), std::string::npos);
  // On flash it stays as it is.
  EXPECT_NE(text_of(out / "nor.bin").find("ftplckword=Pw-secret-9"), std::string::npos);
}

TEST_F(SimCliTest, OutputDirectoryIsNeverTheProfile) {
  const fs::path profile = dir / "board";
  fs::copy(TESSARIN_TEST_SAMPLE_PROFILE, profile, fs::copy_options::recursive);
  const std::string nor_before = text_of(profile / "nor.bin");
  // Three spellings of one folder: plain, with a trailing slash, and by way of its parent.
  // Comparing the texts would catch only the first. Accepting any of them would let the run write
  // its own nor.bin over the profile's, which the comparison after the loop rules out.
  for (const std::string &out : {profile.string(), profile.string() + "/", profile.string() + "/../board"}) {
    Result r = run_sim("--quiet --profile '" + profile.string() + "' --out '" + out + "'");
    EXPECT_EQ(r.status, 2) << out;
    EXPECT_NE(r.output.find("--out is the profile directory"), std::string::npos) << r.output;
  }
  EXPECT_EQ(text_of(profile / "nor.bin"), nor_before);
  Result empty = run_sim("--quiet --profile '" + profile.string() + "' --out ''");
  EXPECT_EQ(empty.status, 2);
  EXPECT_NE(empty.output.find("--out needs a directory, not an empty text"), std::string::npos) << empty.output;

  // "." is named after the folder it stands for, next to it.
  const std::string cmd = "cd '" + profile.string() + "' && '" + TESSARIN_SIM_EXE + "' --quiet --profile . >/dev/null";
  // The cd takes place in the shell that system() starts, so the test's own working directory does
  // not change. The default output folder must be "board-out" beside the profile; joining the
  // suffix to the bare "." would give ".-out" inside it.
  EXPECT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 0);
  EXPECT_TRUE(fs::exists(dir / "board-out" / "outcome.json"));
  EXPECT_FALSE(fs::exists(profile / ".-out"));
}

// The outputs take fixed names in --out: a folder that holds one of the
// profile's inputs, at any depth, is refused before the boot.
TEST_F(SimCliTest, OutputDirectoryNeverHoldsAnInput) {
  // The NOR image moves into a subfolder, so the profile has inputs at two depths: board.json at
  // the top and o/nor.bin below it.
  const fs::path profile = edited_sample(dir, "board", [](nlohmann::json &b) { b["nor"]["image"] = "o/nor.bin"; });
  fs::create_directories(profile / "o");
  fs::rename(profile / "nor.bin", profile / "o" / "nor.bin");
  fs::create_directory_symlink(profile / "o", dir / "link");
  const std::string nor_before = text_of(profile / "o" / "nor.bin");
  const std::string json_before = text_of(profile / "board.json");
  const struct {
    fs::path out;
    fs::path input;  // the input it names
  } bad[] = {
      {profile / "o", profile / "o" / "nor.bin"},
      {profile.string() + "/o/", profile / "o" / "nor.bin"},
      {profile / "o" / ".." / "o", profile / "o" / "nor.bin"},
      {dir / "link", profile / "o" / "nor.bin"},
      {profile / "o" / "nor.bin", profile / "o" / "nor.bin"},
      {dir, profile / "board.json"},
  };
  // The table reaches the same input directly, with a trailing slash, through "..", through a link
  // and by the image's own path. Its last row is the folder above the profile, where board.json
  // lies one level down.
  for (const auto &c : bad) {
    Result r = run_sim("--quiet --profile '" + profile.string() + "' --out '" + c.out.string() + "'");
    EXPECT_EQ(r.status, 2) << c.out << "\n" << r.output;
    EXPECT_NE(r.output.find("holds the profile's input"), std::string::npos) << r.output;
    // Only the file name is compared, since the message may spell the folder in another way than
    // the test does.
    EXPECT_NE(r.output.find(c.input.filename().string()), std::string::npos) << r.output;
  }
  EXPECT_EQ(text_of(profile / "o" / "nor.bin"), nor_before);
  EXPECT_EQ(text_of(profile / "board.json"), json_before);
  // A folder of the profile that holds no input is fine.
  Result r = run_sim("--quiet --profile '" + profile.string() + "' --out '" + (profile / "runs").string() + "'");
  // "runs" does not exist yet and lies inside the profile, so being under the profile is not by
  // itself a reason to refuse.
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(text_of(profile / "o" / "nor.bin"), nor_before);
}

// A boot that dies still leaves what it wrote to the console, the log and
// the NOR flash.
template <typename Fn>
Fn board_op(uint32_t group, uint32_t op) {
  // Looks up one entry of the running board's service table: the group selects an array of
  // pointers, op the pointer in it. The cast checks nothing, so Fn has to be the exact type of
  // that operation. It needs a current board, which means calling it from within a boot.
  return reinterpret_cast<Fn>(static_cast<void *const *>(sim::SimBoard::current()->table()[group])[op]);
}

// An entry point that writes once to the console, the log and the NOR flash and then dies. The 25
// is the length of the log text, with its \r\n counted.
EfiStatus dying_entry(EfiHandle, EfiSystemTable *st) {
  st->con_out->output_string(st->con_out, u"written before the crash\r\n");
  (void)board_op<BsLogSaveFn>(BS_GROUP_LOG, BS_LOG_SAVE)(0, "logged before the crash\r\n", 25);
  (void)board_op<BsNorFlashWriteFn>(BS_GROUP_NOR_FLASH, BS_NOR_FLASH_WRITE)(0, 0x10, "ENV", 3);
  // abort() runs no destructors and flushes no stdio buffers, so only what had already reached the
  // files is left to find.
  std::abort();
}

TEST_F(SimCliTest, CrashLeavesItsTranscript) {
  sim::SimBoard board;
  simcli::TranscriptStreams streams;
  std::string error;
  ASSERT_TRUE(streams.open((dir / "streamed").string(), &error)) << error;
  // Streams and mapping are set up before the boot process is forked, so that the child inherits
  // them. The image gets its size before it is mapped, which makes the file 0x1000 bytes long.
  streams.attach(board, false);
  board.nor().image.resize(0x1000);
  ASSERT_TRUE(board.nor().image.bytes.map_to_file((dir / "streamed" / "nor.bin").string(), &error)) << error;
  sim::RunOutcome out = sim::sim_run_boot_forked(board, dying_entry);
  EXPECT_EQ(out.end, sim::RunEnd::kCrashed);
  // The console text went to the stream file, so none is gathered in the outcome.
  EXPECT_TRUE(out.console.empty());
  EXPECT_EQ(text_of(dir / "streamed" / "console.txt"), "written before the crash\r\n");
  EXPECT_EQ(text_of(dir / "streamed" / "firmware.log"), "logged before the crash\r\n");
  const std::string nor = text_of(dir / "streamed" / "nor.bin");
  ASSERT_EQ(nor.size(), 0x1000u);
  EXPECT_EQ(nor.substr(0x10, 3), "ENV");
  // "ENV" fills 0x10 to 0x12; the byte after it still has the erased value.
  EXPECT_EQ(nor[0x13], '\xFF');
  // The write was made in the child and is read here in the parent, so the mapping must be shared
  // between them.
  EXPECT_EQ(board.nor().image.bytes[0x10], 'E');  // the board sees it too
  // Saving the image to its own file leaves it whole.
  ASSERT_TRUE(board.nor().image.save((dir / "streamed" / "nor.bin").string(), &error)) << error;
  EXPECT_EQ(text_of(dir / "streamed" / "nor.bin"), nor);
}

TEST(SimCliReport, EveryEndHasItsExitStatusAndSummary) {
  const struct {
    sim::RunEnd end;
    int status;
    const char *summary;
  } ends[] = {
      {sim::RunEnd::kHandOffFdt, 0, "ended: kernel handed off (device tree)"},
      {sim::RunEnd::kReset, 10, "ended: board reset"},
      {sim::RunEnd::kReturned, 11, "ended: returned to the firmware"},
      {sim::RunEnd::kCrashed, 12, "ended: the loader crashed"},
      {sim::RunEnd::kSimFailed, 13, "ended: the simulator failed, not the loader: no memory"},
      {sim::RunEnd::kTimedOut, 14, "ended: the boot was stopped after its time limit of 7 s"},
  };
  // Failure text and time limit are filled in for every end, yet a summary may use only what
  // belongs to it: "no memory" is expected with kSimFailed, and the 7 s with kTimedOut.
  for (const auto &e : ends) {
    simcli::RunReport report;
    report.outcome.end = e.end;
    report.outcome.failure = "no memory";
    report.timeout_seconds = 7;
    report.exit_status = simcli::exit_status_for(e.end);
    EXPECT_EQ(report.exit_status, e.status);
    EXPECT_NE(simcli::run_summary(report).find(e.summary), std::string::npos) << simcli::run_summary(report);
  }
}

TEST_F(SimCliTest, TimeoutIsANumberOfSeconds) {
  // The whole text must be a number in range. The C conversions would skip the space in " 5" and
  // take the sign in "-1", and 86401 is one second more than a day.
  for (const char *bad : {"", "x", "-1", " 5", "86401"}) {
    Result r = run_sim(std::string("--quiet --timeout '") + bad + "'");
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_NE(r.output.find("--timeout: \"" + std::string(bad) + "\" is not a number of seconds"), std::string::npos)
        << r.output;
  }
  Result help = run_sim("--help");
  EXPECT_NE(help.output.find("sim/README.md"), std::string::npos);
  EXPECT_NE(help.output.find("13 the simulator itself failed"), std::string::npos);
  EXPECT_NE(help.output.find("14 the boot passed its time"), std::string::npos);
}

osfile::Bytes read_bytes(const fs::path &path) {
  // A file that cannot be opened gives no bytes at all; the size check in the test below stops on
  // that before a package is changed or written.
  std::ifstream in(path, std::ios::binary);
  return osfile::Bytes((std::istreambuf_iterator<char>(in)), {});
}

// The signed sample board (secure) with another package in both NAND areas:
// every attack ends in a reset with the load stage's code, and the secure
// log says the package's signature failed.
// The sample board's CRL areas of the new layout, and where the old
// layout's go when a case gives the board them.
constexpr uint64_t kPssCrlAreas[] = {0x300000, 0x340000};
// Each area is 0x4000 bytes long and the starts are 0x40000 apart, so these areas overlap neither
// each other nor the new layout's.
constexpr uint64_t kOldCrlAreas[] = {0x380000, 0x3C0000};
constexpr size_t kCrlAreaSize = 0x4000;

// Gives the profile old-layout CRL areas holding the sample's device run;
// with `only`, the new layout's areas are erased.
void old_layout_crl_areas(const fs::path &profile, bool only) {
  nlohmann::json doc;
  {
    // The block closes the input before the same file is opened again and truncated for writing.
    std::ifstream in(profile / "board.json");
    doc = nlohmann::json::parse(in);
  }
  doc["pcf"]["sb_sig_crl_area"] = {kOldCrlAreas[0], kOldCrlAreas[1]};
  doc["pcf"]["sb_sig_crl_area_size"] = kCrlAreaSize;
  std::ofstream(profile / "board.json") << doc.dump(2);
  std::fstream nor(profile / "nor.bin", std::ios::in | std::ios::out | std::ios::binary);
  // One run is read from the first new-layout area and written to both old ones. This has to come
  // before the erasing below, which would otherwise leave only 0xFF to copy. The seek before each
  // write is also what a file stream needs when it goes from reading to writing.
  std::string run(kCrlAreaSize, '\0');
  nor.seekg(static_cast<std::streamoff>(kPssCrlAreas[0]));
  nor.read(run.data(), static_cast<std::streamsize>(run.size()));
  for (uint64_t area : kOldCrlAreas) {
    nor.seekp(static_cast<std::streamoff>(area));
    nor.write(run.data(), static_cast<std::streamsize>(run.size()));
  }
  const std::string erased(kCrlAreaSize, '\xFF');
  // Without only, the loop ends at once and both layouts stay filled, which is the case of a board
  // that has lists for each.
  for (uint64_t area : kPssCrlAreas) {
    if (!only) break;
    nor.seekp(static_cast<std::streamoff>(area));
    nor.write(erased.data(), static_cast<std::streamsize>(erased.size()));
  }
  // A fatal failure returns from this helper only, so the caller carries on with its next
  // statement.
  ASSERT_TRUE(static_cast<bool>(nor));
}

TEST_F(SimCliTest, SignedSampleBoardRefusesEveryAttack) {
  const fs::path fixtures = TESSARIN_SIGNED_FIXTURES;
  const fs::path sample_package = fs::path(TESSARIN_TEST_SAMPLE_PROFILE) / "ospkg" / "ospkg-signed.bin";
  struct Case {
    const char *what;
    fs::path package;
    // mutate changes the package's bytes, and board changes the copied profile; either may be
    // null. A case with neither relies on its package alone to be refused.
    std::function<void(osfile::Bytes &)> mutate;
    std::function<void(const fs::path &)> board = nullptr;
  } cases[] = {
      {"tampered payload", sample_package, [](osfile::Bytes &p) { p[0x300] ^= 0x01; }},
      {"signer revoked by the device CRL", fixtures / "ospkg-new-revoked.bin", nullptr},
      {"signer revoked by the device CRL, old layout with its own older CRLs", fixtures / "ospkg-old-revoked.bin",
       nullptr, [](const fs::path &profile) { old_layout_crl_areas(profile, false); }},
      {"CRL areas holding only the other layout's CRLs", sample_package, nullptr,
       [](const fs::path &profile) { old_layout_crl_areas(profile, true); }},
      {"attacker's root inside the CMS", fixtures / "ospkg-new-evil-root.bin", nullptr},
      {"leaf under a revoked same-name intermediate", fixtures / "ospkg-new-old-ca.bin", nullptr},
      {"missing timestamp", fixtures / "ospkg-new-notoken.bin", nullptr},
      {"kernel entry outside the signed range", fixtures / "ospkg-new.bin",
       [](osfile::Bytes &p) {
         // Table entries are 12 bytes each, with the offset at +4 and the length at +8, both
         // big-endian. 12 * 3 + 4 = 40 is the offset field of the fourth entry, the signature. The
         // first entry, the kernel, is then pointed at it with a length of 64.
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
    if (c.board) c.board(profile);
    osfile::Bytes pkg = read_bytes(c.package);
    // Catches a package that could not be read, and makes sure that the byte changed at 0x300
    // exists.
    ASSERT_GT(pkg.size(), 0x400u);
    if (c.mutate) {
      c.mutate(pkg);
      // The checksums are made to match the changed bytes, so that the boot gets as far as the
      // signature check instead of stopping at a CRC error.
      osfile::fix_crcs(pkg);
    }
    {
      std::fstream nand(profile / "nand.bin", std::ios::in | std::ios::out | std::ios::binary);
      // Both areas receive the package. If one kept the sample's own, the loader could fall back
      // to it and boot.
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
    // Every case must fail with the same signature error. The check after it makes sure that no
    // package, from either area, was accepted along the way.
    EXPECT_NE(sec_log.find("Files 4 sig verify failed, 0xffff0013"), std::string::npos) << sec_log;
    EXPECT_EQ(sec_log.find("sig verify success"), std::string::npos) << sec_log;
  }
}

}  // namespace
