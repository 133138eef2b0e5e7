// The board profile under bad input: every key known, every number checked
// for its syntax and range, image paths kept inside the profile directory.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/phys_mem.h"
#include "tests/platform/platform_fixture.h"

namespace {

namespace fs = std::filesystem;

// Gives each test a directory on disk with two levels: profile/, which base() hands to the loader
// as the profile directory, and above it outside.bin, a real file that no image path may reach.
// Tests add further files of their own under profile/ and rely on the destructor to clear them.
class SimProfileTest : public PlatformTest {
 protected:
  // The process id in the name keeps test processes that run at the same time apart. The streams
  // are temporaries, closed at the end of their statement, so both files are complete before a
  // test body starts. The 100 bytes of nor100.bin are counted on by the size checks further down.
  SimProfileTest() {
    dir = fs::path(::testing::TempDir()) / ("profile-" + std::to_string(::getpid()));
    fs::create_directories(dir / "profile");
    std::ofstream(dir / "profile" / "nor100.bin") << std::string(100, 'N');
    std::ofstream(dir / "outside.bin") << "secret";
  }
  // Tests in one process share the directory name, so a leftover would meet the next one: mkfifo,
  // for example, fails on a name that exists. A symbolic link is removed itself, not the file it
  // points to.
  ~SimProfileTest() override { fs::remove_all(dir); }
  std::string base() const { return (dir / "profile").string(); }
  fs::path dir;
};

// The message is compared whole, so the lists of known keys and their order are part of the
// expectation: a key added to the loader has to be added here too. Paths join object keys with
// dots and array positions with brackets, as in fail[0].code, and a value written as text is
// quoted in the message while a number is not.
TEST_F(SimProfileTest, RefusesNamingTheKeyAndWhy) {
  const struct {
    const char *text;
    const char *error;  // the whole message
  } bad[] = {
      {R"({"nro": {}})",
       "nro: unknown key (known here: nor, nand, pcf, clock, cpld, ext4, net, boot_area, "
       "board_is_secure, tpm_exist, reset_cause, rng_seed, ddr, omit_groups, omit_ops, fail, "
       "heap_fail_nth, fire_timers_on_delay, tpm, tpm_state, ddr_isolate_protocol, esbc_hash, "
       "gpio, mdio, i2c, cpu_test, ddr_isolate)"},
      {R"({"nor": {"sise": 1}})", "nor.sise: unknown key (known here: size, image)"},
      {R"({"ddr": [{"base": 0, "size": 1, "bsae": 2}]})", "ddr[0].bsae: unknown key (known here: base, size)"},
      {R"({"nor": {"size": -1}})", "nor.size: -1 is negative"},
      {R"({"nor": {"size": "-1"}})", "nor.size: \"-1\" is negative"},
      {R"({"nor": {"size": 0}})", "nor.size: 0 is below the smallest allowed, 1"},
      {R"({"nand": {"size": "0x100000001"}})", "nand.size: \"0x100000001\" is above the largest allowed, 0x100000000"},
      {R"({"reset_cause": 1e300})", "reset_cause: 1e+300 is not an integer"},
      {R"({"reset_cause": 2147483648})", "reset_cause: 2147483648 is above the largest allowed, 0x7fffffff"},
      {R"({"reset_cause": "-2147483649"})", "reset_cause: \"-2147483649\" is below the smallest allowed, -2147483648"},
      {R"({"fail": [{"op": "pcf.init", "code": 1e300}]})", "fail[0].code: 1e+300 is not an integer"},
      {R"({"fail": [{"code": 1}]})", "fail[0].op: missing"},
      {R"({"fail": [5]})", "fail[0]: object expected, not a number"},
      {R"({"ddr": [{"base": "0x1000"}]})", "ddr[0].size: missing"},
      {R"({"boot_area": 4294967296})", "boot_area: 4294967296 is above the largest allowed, 0xffffffff"},
      {R"({"net": {"tftp_port": 65536}})", "net.tftp_port: 65536 is above the largest allowed, 0xffff"},
      {R"({"clock": {"start_us": " 4096"}})", "clock.start_us: \" 4096\" is not a decimal or 0x hexadecimal number"},
      {R"({"clock": {"start_us": "0x10zz"}})", "clock.start_us: \"0x10zz\" is not a decimal or 0x hexadecimal number"},
      {R"({"clock": {"start_us": "0x"}})", "clock.start_us: \"0x\" is not a decimal or 0x hexadecimal number"},
      {R"({"clock": {"start_us": "+5"}})", "clock.start_us: \"+5\" is not a decimal or 0x hexadecimal number"},
      {R"({"clock": {"start_us": "18446744073709551616"}})",
       "clock.start_us: \"18446744073709551616\" does not fit in 64 bits"},
      {R"({"clock": {"counter_freq": true}})", "clock.counter_freq: a number expected, not true or false"},
      {R"({"omit_groups": [1]})", "omit_groups[0]: a text expected, not a number"},
      {R"({"pcf": {"k": -1}})", "pcf.k: -1 is negative"},
      {R"({"pcf": {"k": 1.5}})", "pcf.k: 1.5 is not an integer"},
      {R"({"pcf": {"k": [1, "5x"]}})", "pcf.k[1]: \"5x\" is not a decimal or 0x hexadecimal number"},
      {R"({"pcf": {"k": {"number": 1, "extra": 2}}})", "pcf.k: an object holds only \"number\""},
      {R"({"cpld": {"base": "0xfffffffffffff000", "size": "0x2000"}})", "cpld: base + size wraps past 2^64"},
      {R"({"nor": {"image": 5}})", "nor.image: a path (text) expected, not a number"},
      {R"({"nor": {"image": ""}})", "nor.image: empty path"},
      {R"({"nor": {"image": "."}})", "nor.image: . is not a regular file"},
      {R"({"nor": {"image": "none.bin"}})", "nor.image: none.bin: no such file"},
      // The device models' keys are held to the same rules.
      {R"({"fire_timers_on_delay": 1})", "fire_timers_on_delay: true or false expected, not a number"},
      {R"({"tpm": {"spi_cs": "010x"}})", "tpm.spi_cs: \"010x\" is not a decimal or 0x hexadecimal number"},
      {R"({"tpm": {"wait_state": 1}})",
       "tpm.wait_state: unknown key (known here: spi_bus, spi_cs, vendor_id, "
       "device_id, wait_states, never_ready, busy_locality, response_size)"},
      {R"({"tpm": {"busy_locality": {"value": 1}}})", "tpm.busy_locality.locality: missing"},
      {R"({"tpm": {"response_size": {"size": -1}}})", "tpm.response_size.size: -1 is negative"},
      {R"({"ddr_isolate_protocol": {"result": 2147483648}})",
       "ddr_isolate_protocol.result: 2147483648 is above the largest allowed, 0x7fffffff"},
      {R"({"esbc_hash": {"status": [0]}})", "esbc_hash.status: 2 numbers expected, not 1"},
      {R"({"esbc_hash": {"esbc": 5}})", "esbc_hash.esbc: a text expected, not a number"},
      {R"({"gpio": {"controllers": 8, "pins": 1}})",
       "gpio.pins: unknown key (known here: controllers, pins_per_controller)"},
      {R"({"mdio": {"phys": [{"addr": 1}]}})", "mdio.phys[0].chip: missing"},
      {R"({"mdio": {"phys": [{"chip": "rtl8211", "reset_reads": "never"}]}})",
       "mdio.phys[0].reset_reads: \"never\" is not a decimal or 0x hexadecimal number"},
      {R"({"mdio": {"phys": [{"chip": "rtl8211", "regs": [[0, 32, 1]]}]}})",
       "mdio.phys[0].regs[0][1]: 32 is above the largest register, 31"},
      {R"({"mdio": {"phys": [{"chip": "rtl8211", "ext_regs": [[1, 65536]]}]}})",
       "mdio.phys[0].ext_regs[0][1]: 65536 is above the largest allowed, 0xffff"},
      {R"({"mdio": {"mac_interface": {"0": "-2"}}})", "mdio.mac_interface.0: \"-2\" is negative"},
      {R"({"mdio": {"mac_interface": {"010x": 1}}})",
       "mdio.mac_interface.010x (the port): \"010x\" is not a decimal or 0x hexadecimal number"},
      {R"({"i2c": {"expanders": [{"chip": "0x21", "registers": [1, 256]}]}})",
       "i2c.expanders[0].registers[1]: 256 is above the largest allowed, 0xff"},
      {R"({"cpu_test": {"failing_cores": [4294967296]}})",
       "cpu_test.failing_cores[0]: 4294967296 is above the largest allowed, 0xffffffff"},
      {R"({"ddr_isolate": {"bad_addresses": ["0x8000 "]}})",
       "ddr_isolate.bad_addresses[0]: \"0x8000 \" is not a decimal or 0x hexadecimal number"},
  };
  for (const auto &c : bad) {
    // A fresh string for each row, so a message left by the row before cannot satisfy the
    // comparison.
    std::string error;
    EXPECT_FALSE(board().load_profile_text(c.text, base(), &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

// What the JSON reader refuses before any value is built: each message
// names the key it was at, and the byte where JSON itself is broken.
TEST_F(SimProfileTest, BrokenJsonIsRefusedWithTheKeyAndByte) {
  // The brackets are balanced, so depth is the only thing to refuse. The profile, mdio and
  // mac_interface objects are levels 1 to 3 and the first array is level 4.
  std::string deep = R"({"mdio": {"mac_interface": {"0": )" + std::string(5000, '[') + std::string(5000, ']') + "}}}";
  std::string too_deep_path = "mdio.mac_interface.0";
  // Thirteen arrays fill levels 4 to 16. The fourteenth, the first one too deep, is the innermost
  // element of those thirteen, hence thirteen times [0]. The bare array further down has no
  // objects around it and so gets sixteen.
  for (int i = 0; i < 13; ++i) too_deep_path += "[0]";
  const struct {
    std::string text;
    std::string error;  // the whole message
  } bad[] = {
      {R"({"reset_cause": 1E400})", "reset_cause: byte 21: number overflow parsing '1E400'"},
      {R"({"pcf": {"k": [1, -1e999]}})", "pcf.k[1]: byte 24: number overflow parsing '-1e999'"},
      {"{\"pcf\": {\"k\": \"a\xff\"}}",
       "pcf.k: byte 17: syntax error while parsing value - invalid string: ill-formed UTF-8 byte; last read: "
       "'\"a\xff'"},
      {"{\"pcf\": {\"\xc3\": 1}}",
       "pcf: byte 12: syntax error while parsing object key - invalid string: ill-formed UTF-8 byte; last read: "
       "'\"\xc3\"'; expected string literal"},
      {"{\"boot_area\": 1,}",
       "byte 17: syntax error while parsing object key - unexpected '}'; expected string literal"},
      {R"({"rng_seed": 18446744073709551616})", "rng_seed: 18446744073709551616 does not fit in 64 bits"},
      {R"({"reset_cause": -9223372036854775809})", "reset_cause: -9223372036854775809 does not fit in 64 bits"},
      {R"({"pcf": {"k": [1, 18446744073709551616]}})", "pcf.k[1]: 18446744073709551616 does not fit in 64 bits"},
      {R"({"boot_area": 0, "boot_area": 1})", "boot_area: duplicate key"},
      {R"({"nor": {"size": 64, "size": 128}})", "nor.size: duplicate key"},
      {R"({"ddr": [{"base": 0, "size": 1}, {"base": 0, "base": 1}]})", "ddr[1].base: duplicate key"},
      {R"({"pcf": {"bootargs": "a", "bootargs": "b"}})", "pcf.bootargs: duplicate key"},
      {deep, too_deep_path + ": nested deeper than 16 levels"},
      {"[" + std::string(100000, '['),
       "[0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0]: nested deeper than 16 levels"},
      {"[1]", "profile is not a JSON object"},
  };
  for (const auto &c : bad) {
    std::string error;
    // Only the first 80 bytes are printed, as one row is over 100000 bytes long.
    EXPECT_FALSE(board().load_profile_text(c.text, base(), &error)) << c.text.substr(0, 80);
    EXPECT_EQ(error, c.error) << c.text.substr(0, 80);
  }
  // The deepest the reader takes: 16 levels, the profile's object the first.
  std::string error;
  const std::string fifteen = R"({"pcf": {"k": )" + std::string(13, '[') + std::string(13, ']') + "}}";
  EXPECT_FALSE(board().load_profile_text(fifteen, base(), &error));
  // The message speaks of a type, not of depth: the reader let the text through, and the check of
  // the pcf values refused it.
  EXPECT_EQ(error, "pcf.k[0]: a number expected, not an array");
}

// Configuration keys, partitions and the port table are free-form objects:
// their values are checked with the rest, before anything is applied.
// Only white space may follow the profile's object; a NUL byte is no end.
TEST_F(SimProfileTest, BytesAfterTheJsonValueAreRefusedWithTheByte) {
  const struct {
    // A std::string built with an explicit length, because a plain literal would stop at its NUL:
    // the first row would shrink to {} and be accepted. Bytes are counted from 1, so the NUL right
    // after {} is byte 3.
    std::string text;
    std::string error;  // empty: accepted
  } cases[] = {
      {std::string("{}\0garbage", 10), "byte 3: a NUL byte after the JSON value; expected end of input"},
      {std::string("{} \0", 4), "byte 4: a NUL byte after the JSON value; expected end of input"},
      {"{} x", "byte 4: syntax error while parsing value - invalid literal; last read: '{} x'; expected end of input"},
      {"{}{}", "byte 3: syntax error while parsing value - unexpected '{'; expected end of input"},
      {"{}\n\t ", ""},
  };
  for (const auto &c : cases) {
    std::string error;
    // The expected return value follows from the expected message: a row with an empty error must
    // load, the others must not.
    EXPECT_EQ(board().load_profile_text(c.text, base(), &error), c.error.empty()) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

// Every row puts a valid flash size of 64 beside one bad value elsewhere. A loader that applied
// keys as it read them could leave the flash resized when it reached the bad value, so the test
// looks for side effects as well as for the message.
TEST_F(SimProfileTest, FreeFormValuesAreCheckedBeforeAnythingIsApplied) {
  const struct {
    const char *text;
    const char *error;
  } bad[] = {
      {R"({"nor": {"size": 64}, "pcf": {"k": true}})", "pcf.k: number, text, array or {\"number\": ...} expected"},
      {R"({"nor": {"size": 64}, "pcf": {"k": [[1]]}})", "pcf.k[0]: a number expected, not an array"},
      {R"({"nor": {"size": 64}, "ext4": {"partitions": {"1": "nor100.bin", "x": "nor100.bin"}}})",
       "ext4.partitions: \"x\" is not a partition number"},
      {R"({"nor": {"size": 64}, "ext4": {"partitions": {"1": ["nor100.bin"]}}})",
       "ext4.partitions.1: a path (text) expected, not an array"},
      {R"({"nor": {"size": 64}, "mdio": {"mac_interface": {"0": 1, "1": [[2]]}}})",
       "mdio.mac_interface.1: a number expected, not an array"},
      {R"({"nor": {"size": 64}, "mdio": {"mac_interface": {"0": {"type": 1}}}})",
       "mdio.mac_interface.0: a number expected, not an object"},
  };
  for (const auto &c : bad) {
    std::string error;
    // Taken before the load and compared after it, so the test does not depend on what the default
    // flash size is.
    const size_t nor_size = board().nor().image.bytes.size();
    EXPECT_FALSE(board().load_profile_text(c.text, base(), &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
    EXPECT_EQ(board().nor().image.bytes.size(), nor_size) << c.text;
    // Holds for the rows without pcf too; in the row with [[1]] it shows that no partly read array
    // was kept.
    EXPECT_TRUE(board().pcf().numbers.empty() && board().pcf().strings.empty()) << c.text;
  }
}

// Rules for one operation run one after the other, each counting calls from
// where the one before was spent.
TEST_F(SimProfileTest, FailRulesForOneOperationApplyInOrder) {
  // In the second row the first rule is spent on call 1, and only then does the second count its
  // skip of 2: calls 2 and 3 work and call 4 gives 7. Counted from the first call, it would give 7
  // on call 3. A rule without times has no end, one with times 0 is spent at once, and one without
  // a code gives -1.
  const struct {
    const char *rules;
    std::vector<int> init;  // the first eight pcf.init calls: 0 works, else the code
    std::vector<int> get_num;
  } cases[] = {
      {R"([{"op": "pcf.init", "code": 5, "skip": 1, "times": 2}])", {0, 5, 5, 0, 0, 0, 0, 0}, {0, 0, 0}},
      {R"([{"op": "pcf.init", "code": 5, "times": 1}, {"op": "pcf.init", "code": 7, "skip": 2, "times": 1}])",
       {5, 0, 0, 7, 0, 0, 0, 0},
       {0, 0, 0}},
      {R"([{"op": "pcf.init", "code": 5, "skip": 1, "times": 1}, {"op": "pcf.init", "code": 7}])",
       {0, 5, 7, 7, 7, 7, 7, 7},
       {0, 0, 0}},
      {R"([{"op": "pcf.init", "code": 5, "times": 0}, {"op": "pcf.get_num", "times": 1},
           {"op": "pcf.init", "code": 7, "times": 2}])",
       {7, 7, 0, 0, 0, 0, 0, 0},
       {-1, 0, 0}},
  };
  for (const auto &c : cases) {
    std::string error;
    // The rules of the row before must not run on into this one; the third row, for instance, ends
    // with a rule that is never spent.
    board().clear_failures();
    ASSERT_TRUE(board().load_profile_text(std::string(R"({"fail": )") + c.rules + "}", base(), &error)) << error;
    std::vector<int> init, get_num;
    // enter is called directly, so a rule's answer is seen without the service behind it. It
    // returns an optional, and an empty one, meaning no rule applied, is noted as 0.
    for (size_t i = 0; i < c.init.size(); ++i) init.push_back(board().enter(BS_GROUP_PCF, BS_PCF_INIT, {}).value_or(0));
    // These calls come after all eight of pcf.init, yet in the last row the first of them still
    // fails: calls are counted for each operation separately.
    for (size_t i = 0; i < c.get_num.size(); ++i)
      get_num.push_back(board().enter(BS_GROUP_PCF, BS_PCF_GET_NUM, {}).value_or(0));
    EXPECT_EQ(init, c.init) << c.rules;
    EXPECT_EQ(get_num, c.get_num) << c.rules;
  }
  std::string error;
  // The first rule has no times, so it is never spent and the third, for the same operation, could
  // never have its turn. The rule between them is for another operation and is not complained
  // about.
  EXPECT_FALSE(board().load_profile_text(
      R"({"fail": [{"op": "pcf.init", "skip": 3}, {"op": "pcf.get_num"}, {"op": "pcf.init", "code": 7}]})", base(),
      &error));
  EXPECT_EQ(error, "fail[2]: never applies: fail[0] fails every later call of pcf.init (give it \"times\")");
  EXPECT_FALSE(board().load_profile_text(R"({"fail": [{"op": "pcf.nope"}]})", base(), &error));
  EXPECT_EQ(error, "fail[0].op: unknown operation pcf.nope");
}

// A path is judged by where it leads, not by its spelling: link.bin has a harmless name inside the
// directory but points out of it. The same rule covers the flash images, the partitions and
// tpm_state.
TEST_F(SimProfileTest, ImagePathsStayInsideTheProfileAndAreRegularFiles) {
  // Opening a FIFO for reading normally blocks until a writer appears, so a loader that opened the
  // file before checking its kind would hang here instead of failing.
  ASSERT_EQ(mkfifo((dir / "profile" / "fifo").c_str(), 0600), 0);
  fs::create_symlink(dir / "outside.bin", dir / "profile" / "link.bin");
  const struct {
    // Only a part of the message, since one row names an absolute path that differs from run to
    // run.
    std::string text;
    std::string error_part;
  } bad[] = {
      {R"({"nor": {"image": "../outside.bin"}})", "nor.image: ../outside.bin is outside the profile directory"},
      {R"({"nor": {"image": ")" + (dir / "outside.bin").string() + "\"}}", "is outside the profile directory"},
      {R"({"nor": {"image": "link.bin"}})", "nor.image: link.bin is outside the profile directory"},
      {R"({"nand": {"image": "../../../../../../../../etc/passwd"}})", "is outside the profile directory"},
      {R"({"nor": {"image": "fifo"}})", "nor.image: fifo is not a regular file"},
      {R"({"tpm_state": "../outside.bin"})", "tpm_state: ../outside.bin is outside the profile directory"},
      {R"({"tpm_state": "fifo"})", "tpm_state: fifo is not a regular file"},
      {R"({"ext4": {"partitions": {"1": "../outside.bin"}}})",
       "ext4.partitions.1: ../outside.bin is outside the profile directory"},
      {R"({"nor": {"size": 64, "image": "nor100.bin"}})", "100 bytes, larger than the flash (64 bytes)"},
      // The default size of a NAND is 1 MiB; a larger image needs its size.
      {R"({"nand": {"image": "big.bin"}})", "big.bin: 1048577 bytes, larger than the flash (1048576 bytes)"},
  };
  // 1 MiB is 1048576 bytes, so this is the smallest image that does not fit. The table above only
  // names the file; it has to exist before the loop loads it.
  std::ofstream(dir / "profile" / "big.bin") << std::string(1048577, 'B');
  for (const auto &c : bad) {
    std::string error;
    EXPECT_FALSE(board().load_profile_text(c.text, base(), &error)) << c.text;
    EXPECT_NE(error.find(c.error_part), std::string::npos) << c.text << " gave: " << error;
  }
  // A device reads without end: refused before a byte is read.
  std::string error;
  // With / as the profile directory, /dev/zero lies inside it, so the refusal can only come from
  // the check for a regular file.
  EXPECT_FALSE(board().load_profile_text(R"({"nor": {"image": "/dev/zero"}})", "/", &error));
  EXPECT_EQ(error, "nor.image: /dev/zero is not a regular file");
}

TEST_F(SimProfileTest, NumbersAreDecimalOrHexadecimalAsWritten) {
  std::string error;
  ASSERT_TRUE(board().load_profile_text(
      R"({"clock": {"start_us": "010", "counter_freq": "0X1F"}, "reset_cause": "-7",
          "pcf": {"a": {"number": "010"}, "b": "010", "c": ["0x10", 16]},
          "nor": {"size": 128, "image": "nor100.bin"}})",
      base(), &error))
      << error;
  EXPECT_EQ(board().clock().now_us, 10u);  // decimal, not octal
  // The prefix may be in upper case: 0X1F is 16 + 15.
  EXPECT_EQ(board().clock().counter_freq, 31u);
  EXPECT_EQ(board().reset_cause, -7);
  // The object form makes a number of a text that would otherwise stay a string: "010" becomes 10
  // here and remains "010" under b.
  EXPECT_EQ(board().pcf().numbers["a"], 10u);
  EXPECT_EQ(board().pcf().strings["b"], "010");  // a text in pcf is a string
  // Inside an array a text is read as a number, unlike a text standing alone, so "0x10" and 16
  // give the same element.
  EXPECT_EQ(board().pcf().arrays["c"], (std::vector<uint64_t>{16, 16}));
  // An ASSERT, because the lines below index up to byte 100 and must not run on a shorter image.
  ASSERT_EQ(board().nor().image.bytes.size(), 128u);
  EXPECT_EQ(board().nor().image.bytes[99], 'N');
  // Byte 99 is the last from the file. The rest of the 128 bytes is filled with 0xFF, the erased
  // state of NOR flash, not with zeros.
  EXPECT_EQ(board().nor().image.bytes[100], 0xFF);
}

// In the second row the end is exactly 2^64, which 64 bits hold as 0, and that already counts as
// wrapping. In the third the end is 0xfffffffffffff000 and does not wrap, but the span from
// address 0 up to it is too large: the distance between ranges counts, not just their sizes.
TEST_F(SimProfileTest, DdrWhoseEndWrapsIsRefusedAndNothingIsMapped) {
  const struct {
    const char *text;
    const char *error;
  } bad[] = {
      {R"({"ddr": [{"base": 0, "size": "0xfffffffffffff001"}]})",
       "ddr[0]: base + size wraps past the top of the 64-bit address space"},
      {R"({"ddr": [{"base": 0, "size": 4096}, {"base": "0xffffffffffff0000", "size": "0x10000"}]})",
       "ddr[1]: base + size wraps past the top of the 64-bit address space"},
      {R"({"ddr": [{"base": 0, "size": 4096}, {"base": "0xffffffffffffe000", "size": "0x1000"}]})",
       "ddr: the ranges span more than the host can reserve"},
  };
  for (const auto &c : bad) {
    std::string error;
    EXPECT_FALSE(board().load_profile_text(c.text, base(), &error)) << c.text;
    EXPECT_EQ(error, c.error);
    // The second and third rows begin with a good range at 0. It must be neither listed nor mapped
    // once the load is refused, which is why address 0 is the one looked up.
    EXPECT_TRUE(board().ddr_ranges().empty());
    EXPECT_EQ(phys_to_ptr(0, 1), nullptr);
  }
}

}  // namespace
