// Reading and changing entries of the working copy.
#include "tests/storage/env_fixture.h"

namespace {

using envimg::Mode;

class EnvEntriesTest : public EnvTest {
 protected:
  void SetUp() override {
    EnvTest::SetUp();
    configure(Mode::kCrc32, 0x1000);
    put_both({"eth0addr=02:00:00:00:00:01", "bootdelay=3", "hex=0x1A", "dec=26", "word=abc", "empty="});
    ASSERT_EQ(Env_init(), 0);
    board.clear_calls();
  }
  // The working copy is consistent and the next save writes both copies.
  void expect_changed() {
    EXPECT_TRUE(envimg::checksum_ok(mode, working_copy()));
    board.clear_calls();
    ASSERT_EQ(saveenv(), 0);
    EXPECT_EQ(write_offsets(), (std::vector<uint64_t>{kMain, kBack}));
  }
  void expect_unchanged() {
    board.clear_calls();
    ASSERT_EQ(saveenv(), 0);
    EXPECT_TRUE(write_offsets().empty());
  }
};

TEST_F(EnvEntriesTest, GetFindsWholeNamesOnly) {
  EXPECT_STREQ(env_get("bootdelay"), "3");
  EXPECT_STREQ(env_get("empty"), "");
  EXPECT_EQ(env_get("eth0"), nullptr);
  EXPECT_EQ(env_get("bootdelay3"), nullptr);
  EXPECT_EQ(env_get("missing"), nullptr);
  EXPECT_EQ(env_get(nullptr), nullptr);
}

TEST_F(EnvEntriesTest, MatchComparesUpToTheEqualsSign) {
  EXPECT_STREQ(env_match("a", "a=1"), "1");
  EXPECT_EQ(env_match("a", "ab=1"), nullptr);
  EXPECT_EQ(env_match("ab", "a=1"), nullptr);
  EXPECT_STREQ(env_match("a=zzz", "a=1"), "1");  // a name holding '=' matches the key before it
  EXPECT_EQ(env_match("a", "a"), nullptr);
}

TEST_F(EnvEntriesTest, SetNewReplaceAndDelete) {
  ASSERT_EQ(env_set("serverip", "10.0.0.1"), 0);
  EXPECT_STREQ(env_get("serverip"), "10.0.0.1");
  ASSERT_EQ(env_set("bootdelay", "7"), 0);  // replaced: moves to the end
  ASSERT_EQ(env_set("word", nullptr), 0);
  EXPECT_EQ(working_entries(), (std::vector<std::string>{"eth0addr=02:00:00:00:00:01", "hex=0x1A", "dec=26",
                                                         "empty=", "serverip=10.0.0.1", "bootdelay=7"}));
  expect_changed();
  EXPECT_EQ(flash_entries(kBack), working_entries());
}

TEST_F(EnvEntriesTest, SameValueChangesNothingButDeletingAnAbsentKeyMarksTheStore) {
  const auto before = working_copy();
  ASSERT_EQ(env_set("bootdelay", "3"), 0);
  EXPECT_EQ(working_copy(), before);
  expect_unchanged();
  ASSERT_EQ(env_set("nosuchkey", nullptr), 0);
  EXPECT_EQ(working_copy(), before);
  expect_changed();
}

TEST_F(EnvEntriesTest, RefusedSettingsChangeNothing) {
  struct Case {
    const char *name;
    const char *value;
  };
  const Case refused[] = {{"eth0.ethaddr", "00:00:00:00:00:00"}, {"eth0addr", "00:00:00:00:00:00"},
                          {"eth1addr", "00:00:00:00:00:00"},     {"eth2addr", "00:00:00:00:00:00"},
                          {"eth3addr", "00:00:00:00:00:00"},     {"tsrserverip", "255.255.255.255"},
                          {"tsripaddr", "255.255.255.255"}};
  const auto before = working_copy();
  for (const auto &c : refused) {
    EXPECT_EQ(env_set(c.name, c.value), -1) << c.name;
    EXPECT_TRUE(logged(std::string("[ERROR] you can't set ") + c.name + "=" + c.value + "\n\r"));
  }
  EXPECT_EQ(working_copy(), before);
  expect_unchanged();
  EXPECT_EQ(env_set("eth0.ethaddr", "02:00:00:00:00:02"), 0);
  EXPECT_EQ(env_set("tsrserverip", "00:00:00:00:00:00"), 0);
  EXPECT_EQ(env_set("eth0addr", nullptr), 0);  // deleting is allowed
}

TEST_F(EnvEntriesTest, GetStr) {
  char buf[8];
  EXPECT_EQ(env_get_str("word", buf, sizeof(buf)), 0);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(env_get_str("missing", buf, sizeof(buf)), -1);
  EXPECT_EQ(env_get_str("word", nullptr, 8), -1);
  EXPECT_EQ(env_get_str("eth0addr", buf, sizeof(buf)), ERANGE_RESET);
  EXPECT_TRUE(logged("[ERROR] copy env eth0addr to str error\n\r"));
}

TEST_F(EnvEntriesTest, GetNum) {
  EXPECT_EQ(env_get_num("hex"), 26u);
  EXPECT_EQ(env_get_num("dec"), 26u);
  EXPECT_EQ(env_get_num("word"), 0u);
  EXPECT_EQ(env_get_num("missing"), 0u);
  EXPECT_TRUE(logged("Can not find env missing\r\n"));
  ASSERT_EQ(env_set("upper", "0XfF"), 0);
  EXPECT_EQ(env_get_num("upper"), 255u);
  // One prefix only: the second "x" ends the number.
  ASSERT_EQ(env_set("twice", "0x0x5"), 0);
  EXPECT_EQ(env_get_num("twice"), 0u);
  ASSERT_EQ(env_set("bare", "0x"), 0);
  EXPECT_EQ(env_get_num("bare"), 0u);
}

TEST_F(EnvEntriesTest, SetNum) {
  EXPECT_EQ(env_set_num("n16", 255, 16), 0);
  EXPECT_STREQ(env_get("n16"), "0xff");
  EXPECT_EQ(env_set_num("n10", 255, 10), 0);
  EXPECT_STREQ(env_get("n10"), "255");
  EXPECT_EQ(env_set_num("max", UINT64_MAX, 10), 0);
  EXPECT_STREQ(env_get("max"), "18446744073709551615");
  EXPECT_EQ(env_set_num("n8", 255, 8), -1);
  EXPECT_EQ(env_get("n8"), nullptr);
}

// A data area of 0x1000 - 8 bytes: fill it so that exactly `room` bytes
// remain after the last entry's NUL (the end mark included).
class EnvFitTest : public EnvTest {
 protected:
  void SetUp() override {
    EnvTest::SetUp();
    configure(Mode::kCrc32, 0x1000);
    ASSERT_EQ(Env_init(), 0);
    ASSERT_EQ(saveenv(), 0);
  }
  void fill_to_room(uint64_t room) {
    const uint64_t data = copy_size - 8;
    // "filler=" + value + NUL, leaving room bytes.
    const uint64_t value_len = data - room - 8;
    ASSERT_EQ(env_set("filler", std::string(value_len, 'f').c_str()), 0);
  }
};

TEST_F(EnvFitTest, EntryThatEndsAtTheLastByteFitsOneMoreDoesNot) {
  fill_to_room(10);  // "key=" + 4 + NUL + end mark = 10
  EXPECT_EQ(env_set("key", "1234"), 0);
  EXPECT_STREQ(env_get("key"), "1234");
  ASSERT_EQ(saveenv(), 0);
  storage_test_reset();
  ASSERT_EQ(Env_init(), 0);  // the full copy loads again
  EXPECT_STREQ(env_get("key"), "1234");
  EXPECT_EQ(env_set("key2", ""), -1);
  EXPECT_TRUE(logged("[ERROR] Error: env overflow, \"key2\"\n\r"));
}

TEST_F(EnvFitTest, OverflowKeepsTheOldEntryAndAConsistentCopy) {
  fill_to_room(10);
  ASSERT_EQ(env_set("key", "1234"), 0);
  ASSERT_EQ(saveenv(), 0);
  const auto before = working_copy();
  EXPECT_EQ(env_set("key", "12345"), -1);
  EXPECT_EQ(working_copy(), before);
  EXPECT_STREQ(env_get("key"), "1234");
  board.clear_calls();
  ASSERT_EQ(saveenv(), 0);
  EXPECT_TRUE(write_offsets().empty());
  // Replacing with a value of the same length still fits (the old entry goes).
  EXPECT_EQ(env_set("key", "4321"), 0);
  EXPECT_TRUE(envimg::checksum_ok(mode, working_copy()));
}

// Copies whose checksum is valid but whose last entry has no NUL inside the
// data area: walks stop there, nothing reads past the working copy.
TEST_F(EnvTest, UnterminatedLastEntryIsTheEndOfTheEntries) {
  for (Mode m : {Mode::kCrc32, Mode::kSha256}) {
    SCOPED_TRACE(m == Mode::kCrc32 ? "crc32" : "sha256");
    reboot_storage();
    configure(m, 0x400);
    auto copy = envimg::make_copy(mode, copy_size, {"a=1", "b=2"});
    const uint32_t h = envimg::header_size(mode);
    // After "a=1\0b=2\0" the rest of the area is "zzz=..." without a NUL.
    std::fill(copy.begin() + h + 8, copy.end(), 'z');
    copy[h + 11] = '=';
    envimg::seal(mode, copy);
    put(kMain, copy);
    put(kBack, copy);
    ASSERT_EQ(Env_init(), 0);
    EXPECT_STREQ(env_get("b"), "2");
    EXPECT_EQ(env_get("zzz"), nullptr);
    ASSERT_EQ(env_set("c", "3"), 0);  // goes where the unterminated entry began
    EXPECT_EQ(working_entries(), (std::vector<std::string>{"a=1", "b=2", "c=3"}));
    ASSERT_EQ(env_set("a", nullptr), 0);
    EXPECT_EQ(working_entries(), (std::vector<std::string>{"b=2", "c=3"}));
  }
}

TEST_F(EnvTest, DataAreaWithoutAnyNulIsAnEmptyEnvironment) {
  configure(Mode::kCrc32, 0x400);
  auto copy = envimg::make_copy(mode, copy_size, {});
  std::fill(copy.begin() + 8, copy.end(), 'x');
  envimg::seal(mode, copy);
  put(kMain, copy);
  put(kBack, copy);
  ASSERT_EQ(Env_init(), 0);
  EXPECT_EQ(env_get("x"), nullptr);
  EXPECT_EQ(env_get("xxxx"), nullptr);
  ASSERT_EQ(env_set("k", "v"), 0);
  EXPECT_EQ(working_entries(), std::vector<std::string>{"k=v"});
}

}  // namespace
