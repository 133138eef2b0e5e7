// Env_init: which copy wins, what the first save rewrites, and the
// configuration and memory failures that must leave the store unused.
#include "tests/storage/env_fixture.h"

namespace {

using envimg::Mode;

// The two lists differ in values and in length, so the entries found after Env_init tell which
// copy was used.
const std::vector<std::string> kMainEntries = {"ipaddr=10.0.0.2", "bootdelay=3", "ethaddr=02:00:00:00:00:01"};
const std::vector<std::string> kBackEntries = {"ipaddr=10.0.0.9", "bootdelay=5"};

struct CopyStateCase {
  const char *name;
  bool main_good;
  bool back_good;
  std::vector<std::string> expect_entries;
  std::vector<uint64_t> expect_writes;  // offsets the first saveenv writes
};

void PrintTo(const CopyStateCase &c, std::ostream *os) {
  *os << c.name;
}

class EnvCopyStates : public EnvTest, public ::testing::WithParamInterface<std::tuple<Mode, CopyStateCase>> {};

TEST_P(EnvCopyStates, WinnerAndFirstSave) {
  const auto &[m, c] = GetParam();
  configure(m, 0x1000);
  auto main_copy = envimg::make_copy(mode, copy_size, kMainEntries);
  auto back_copy = envimg::make_copy(mode, copy_size, kBackEntries);
  // Main is damaged in its last byte and back in the first byte after the header, so the checksum
  // has to cover both ends of the data area: bytes 0xFFF and 8 for CRC-32, 0xFFF and 264 for
  // SHA-256.
  if (!c.main_good) main_copy[copy_size - 1] ^= 0x01;  // a flipped bit the checksum covers
  if (!c.back_good) back_copy[envimg::header_size(mode)] ^= 0x80;
  put(kMain, main_copy);
  put(kBack, back_copy);

  ASSERT_EQ(Env_init(), 0);
  EXPECT_EQ(working_entries(), c.expect_entries);
  EXPECT_TRUE(envimg::checksum_ok(mode, working_copy()));

  board.clear_calls();
  ASSERT_EQ(saveenv(), 0);
  EXPECT_EQ(write_offsets(), c.expect_writes);
  // Good, not equal: with BothGoodDifferent the back copy still holds its own entries here, as
  // nothing was written.
  EXPECT_TRUE(flash_good(kMain));
  EXPECT_TRUE(flash_good(kBack));

  // Once both copies are good and nothing changed, a save writes nothing.
  board.clear_calls();
  ASSERT_EQ(saveenv(), 0);
  EXPECT_TRUE(write_offsets().empty());
}

// Main wins whenever it is good, even over a good back copy with other entries. The first save
// repairs just the copies found bad, so two good ones that differ are left so; with both bad the
// store starts empty and both are written.
const CopyStateCase kCopyStates[] = {
    {"BothGoodDifferent", true, true, kMainEntries, {}},
    {"MainBad", false, true, kBackEntries, {EnvTest::kMain}},
    {"BackBad", true, false, kMainEntries, {EnvTest::kBack}},
    {"BothBad", false, false, {}, {EnvTest::kMain, EnvTest::kBack}},
};

INSTANTIATE_TEST_SUITE_P(Copies, EnvCopyStates,
                         ::testing::Combine(::testing::Values(Mode::kCrc32, Mode::kSha256),
                                            ::testing::ValuesIn(kCopyStates)),
                         [](const auto &info) {
                           return std::string(std::get<0>(info.param) == Mode::kCrc32 ? "Crc32_" : "Sha256_") +
                                  std::get<1>(info.param).name;
                         });

TEST_F(EnvTest, RebuildWritesVersionAndSizeAndSaysSoOnTheConsole) {
  configure(Mode::kCrc32, 0x2000);  // erased flash: both copies bad
  ASSERT_EQ(Env_init(), 0);
  const auto copy = working_copy();
  // Both fields are stored low byte first, and the shift binds tighter than the OR: bytes 3 and 0
  // give 3 | 0 << 8 = 3. make_copy writes version 1 by default, so 3 marks a rebuilt copy; the 8
  // equals the CRC-32 header size.
  EXPECT_EQ(copy[4] | copy[5] << 8, 3);
  EXPECT_EQ(copy[6] | copy[7] << 8, 8);
  EXPECT_TRUE(on_console("Rebuild env default, version: 3\r\n"));
  EXPECT_TRUE(logged("Env_check result 3"));
  ASSERT_EQ(saveenv(), 0);
  EXPECT_EQ(flash_copy(kMain), copy);
  EXPECT_EQ(flash_copy(kBack), copy);
}

TEST_F(EnvTest, ShaRebuildKeepsTheUnusedHeaderBytesOfTheFlash) {
  configure(Mode::kSha256, 0x1000);
  ASSERT_EQ(Env_init(), 0);
  const auto copy = working_copy();
  EXPECT_EQ(copy[0], 0xFF);    // bytes 0-3 as the erased flash held them
  EXPECT_EQ(copy[100], 0xFF);  // bytes 40-263 likewise
  EXPECT_TRUE(envimg::checksum_ok(Mode::kSha256, copy));
}

TEST_F(EnvTest, InitIsDoneOnce) {
  configure(Mode::kCrc32, 0x1000);
  put_both(kMainEntries);
  ASSERT_EQ(Env_init(), 0);
  EXPECT_TRUE(logged("env_main_offset = 0x200000, env_back_offset = 0x300000\r\n"));
  // Drops the reads of the first call, so the zero below counts the second call alone.
  board.clear_calls();
  EXPECT_EQ(Env_init(), 0);
  EXPECT_EQ(board.call_count(BS_GROUP_NOR_FLASH, BS_NOR_FLASH_READ), 0u);
}

// Only "env_crc" 1 selects the CRC-32 header; any other value (also one
// whose low 32 bits are 1) means SHA-256.
TEST_F(EnvTest, EnvCrcOtherThanOneMeansSha256) {
  for (uint64_t value : {0ull, 2ull, 0xFFFFFFFFull, 0x100000001ull}) {
    // Env_init does its work once, so without this reset the later values would be answered from
    // the first round's store.
    storage_test_reset();
    configure(Mode::kSha256, 0x1000);
    board.pcf().numbers["env_crc"] = value;
    put_both(kMainEntries);
    ASSERT_EQ(Env_init(), 0) << value;
    // Both copies carry SHA-256 checksums; taken for CRC-32 they would fail the check and the
    // store would be rebuilt empty.
    EXPECT_EQ(working_entries(), kMainEntries) << value;
    EXPECT_FALSE(on_console("Rebuild env default, version: 3\r\n")) << value;
  }
}

TEST_F(EnvTest, EnvCrcAbsentMeansSha256AndEnvsizeAbsentMeans512KiB) {
  board.pcf().numbers["envmainoffset"] = kMain;
  board.pcf().numbers["envbackoffset"] = kBack;
  // configure is not called, since the two keys must stay absent; the fixture's mode and size are
  // set by hand to match the defaults, 0x80000 being 512 * 1024.
  mode = Mode::kSha256;
  copy_size = 0x80000;
  put_both(kMainEntries);
  ASSERT_EQ(Env_init(), 0);
  EXPECT_EQ(working_entries(), kMainEntries);
  const auto reads = board.calls(BS_GROUP_NOR_FLASH, BS_NOR_FLASH_READ);
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[0].args[1], kMain);
  EXPECT_EQ(reads[0].args[3], 0x80000u);
  EXPECT_EQ(reads[1].args[1], kBack);
}

// Every failure here must leave the store unusable: nothing is read back and,
// above all, nothing is written (an offset left at 0 would put the
// environment over the start of NOR flash).
struct InitFailureCase {
  const char *name;
  // Breaks one thing in a board that is otherwise configured and holds two good copies.
  void (*arrange)(sim::SimBoard &);
  // Log text to look for; null when the case checks none.
  const char *line;
};

void PrintTo(const InitFailureCase &c, std::ostream *os) {
  *os << c.name;
}

// In CopiesOverlapByOneByte main ends at 0x200000 + 0x100001 = 0x300001, one byte into the back
// copy. In CopyPastTheAddressSpace 0xFFFFFFFFFFFFF800 + 0x1000 wraps round to 0x800 in 64 bits, so
// a plain comparison of end offsets would miss it.
const InitFailureCase kInitFailures[] = {
    {"MainOffsetAbsent", [](sim::SimBoard &b) { b.pcf().numbers.erase("envmainoffset"); },
     "[ERROR] Failed to get env para.ret = 0xffffffff\n\r"},
    {"BackOffsetAbsent", [](sim::SimBoard &b) { b.pcf().numbers.erase("envbackoffset"); },
     "[ERROR] Failed to get env para.ret = 0xffffffff\n\r"},
    {"BackOffsetLookupFailsPositive", [](sim::SimBoard &b) { b.fail(BS_GROUP_PCF, BS_PCF_GET_NUM, 7, 1, 1); },
     "[ERROR] Failed to get env para.ret = 0xffffffff\n\r"},
    {"ConfigurationMissing", [](sim::SimBoard &b) { b.remove_op(BS_GROUP_PCF, BS_PCF_GET_NUM); },
     "[ERROR] Failed to get env para.ret = 0xffffffff\n\r"},
    {"SizeSmallerThanHeader", [](sim::SimBoard &b) { b.pcf().numbers["envsize"] = 7; }, nullptr},
    {"WorkingBufferMalloc", [](sim::SimBoard &b) { b.heap().fail_allocation(1); },
     "[ERROR] Env_init fail, env buffer malloc fail!\n\r"},
    {"BackBufferMalloc", [](sim::SimBoard &b) { b.heap().fail_allocation(2); },
     "[ERROR] Env_init fail, env bak buffer malloc fail!\n\r"},
    // A layout whose copies overlap would have each written over the other.
    {"CopiesOverlapByOneByte", [](sim::SimBoard &b) { b.pcf().numbers["envsize"] = 0x100001; },
     "[ERROR] Env_init fail, env copies overlap: main 0x200000, back 0x300000, size 0x100001\n\r"},
    {"BackBeforeMainOverlaps",
     [](sim::SimBoard &b) {
       // Back lies below main here and ends at 0x2FF800 + 0x1000 = 0x300800, 0x800 bytes into
       // main, so the overlap check must work in either order.
       b.pcf().numbers["envmainoffset"] = 0x300000;
       b.pcf().numbers["envbackoffset"] = 0x2FF800;
     },
     "[ERROR] Env_init fail, env copies overlap: main 0x300000, back 0x2ff800, size 0x1000\n\r"},
    {"OneOffsetForBoth", [](sim::SimBoard &b) { b.pcf().numbers["envbackoffset"] = 0x200000; },
     "[ERROR] Env_init fail, env copies overlap: main 0x200000, back 0x200000, size 0x1000\n\r"},
    {"DefaultSizeOverCopies64KiBApart",
     [](sim::SimBoard &b) {
       b.pcf().numbers.erase("envsize");
       b.pcf().numbers["envbackoffset"] = 0x210000;
     },
     "[ERROR] Env_init fail, env copies overlap: main 0x200000, back 0x210000, size 0x80000\n\r"},
    {"CopyPastTheAddressSpace", [](sim::SimBoard &b) { b.pcf().numbers["envbackoffset"] = 0xFFFFFFFFFFFFF800ull; },
     "[ERROR] Env_init fail, env copy runs past the flash: main 0x200000, back 0xfffffffffffff800, size 0x1000\n\r"},
};

class EnvInitFailures : public EnvTest, public ::testing::WithParamInterface<InitFailureCase> {};

TEST_P(EnvInitFailures, StoreStaysNotReadyAndNothingIsWritten) {
  configure(Mode::kCrc32, 0x1000);
  put_both(kMainEntries);
  GetParam().arrange(board);
  EXPECT_EQ(Env_init(), -1);
  if (GetParam().line != nullptr) {
    EXPECT_TRUE(logged(GetParam().line));
  }
  // Lifts the injected failures, so the refusals below come from the store's own state and not
  // from a board that still fails.
  board.clear_failures();
  EXPECT_EQ(env_get("ipaddr"), nullptr);
  EXPECT_EQ(env_get_num("bootdelay"), 0u);
  EXPECT_EQ(env_set("ipaddr", "1.2.3.4"), -1);
  EXPECT_EQ(env_set_num("bootdelay", 1, 10), -1);
  char buf[32];
  EXPECT_EQ(env_get_str("ipaddr", buf, sizeof(buf)), -1);
  EXPECT_EQ(saveenv(), -1);
  EXPECT_EQ(board.call_count(BS_GROUP_NOR_FLASH, BS_NOR_FLASH_WRITE), 0u);
  // A failed start must free what it took: with BackBufferMalloc the first buffer was already
  // allocated.
  EXPECT_EQ(board.heap_stats().live_blocks, 0u);
}

// Both offsets are looked up before either result is judged.
TEST_F(EnvTest, BothOffsetsAreLookedUpEvenWhenTheFirstFails) {
  configure(Mode::kCrc32, 0x1000);
  board.pcf().numbers.erase("envmainoffset");
  EXPECT_EQ(Env_init(), -1);
  std::vector<std::string> keys;
  for (const auto &call : board.calls(BS_GROUP_PCF, BS_PCF_GET_NUM)) keys.push_back(call.text);
  ASSERT_GE(keys.size(), 2u);
  EXPECT_EQ(keys[0], "envmainoffset");
  EXPECT_EQ(keys[1], "envbackoffset");
}

INSTANTIATE_TEST_SUITE_P(Init, EnvInitFailures, ::testing::ValuesIn(kInitFailures),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(EnvTest, HeaderAsLargeAsTheCopyLeavesAnEmptyUsableStore) {
  // Eight bytes are all CRC-32 header and no data, yet the size is accepted; 7 is refused in the
  // SizeSmallerThanHeader case. Not even an end mark fits, so setting an entry fails.
  configure(Mode::kCrc32, 8);
  ASSERT_EQ(Env_init(), 0);
  EXPECT_EQ(env_get("a"), nullptr);
  EXPECT_EQ(env_set("a", "1"), -1);
}

TEST_F(EnvTest, UnreadableCopyIsUsedFromTheOtherAndNotRewritten) {
  configure(Mode::kCrc32, 0x1000);
  put_both(kMainEntries);
  // Error 5, no reads let through first, one read failed: that hits the main copy, which is read
  // first.
  board.fail(BS_GROUP_NOR_FLASH, BS_NOR_FLASH_READ, 5, 0, 1);
  ASSERT_EQ(Env_init(), 0);
  EXPECT_TRUE(logged("[ERROR] Nor read fail.[5]\r\n"));
  EXPECT_EQ(working_entries(), kMainEntries);  // from the back copy
  board.clear_calls();
  ASSERT_EQ(saveenv(), 0);
  EXPECT_TRUE(write_offsets().empty());
}

// A copy whose read failed may hold what no other copy has: start-up never
// takes it for bad, and no save of this boot writes it.
struct ReadFailureCase {
  const char *name;
  // These flags choose how many reads pass before the injected failure and how many then fail:
  // main alone gives 0 and 1, back alone 1 and 1, both 0 and 2.
  bool main_unread, back_unread;
  bool main_good, back_good;  // checksum of the copies as they lie on flash
  // False when no good copy could be read: Env_init then returns -1 and the store refuses use.
  bool ready;
  std::vector<std::string> expect_entries;
  std::vector<uint64_t> first_save;   // what the start-up save writes
  std::vector<uint64_t> change_save;  // what a save after a change writes
};

void PrintTo(const ReadFailureCase &c, std::ostream *os) {
  *os << c.name;
}

// One good readable copy is enough to start, and from then on saves write to that one alone. If
// the readable copy is bad the store is not rebuilt, unlike BothBad above, because the unread one
// may be good, as it is on flash in MainUnreadBackBad.
const ReadFailureCase kReadFailures[] = {
    {"MainUnreadBackGood", true, false, true, true, true, kBackEntries, {}, {EnvTest::kBack}},
    {"BackUnreadMainGood", false, true, true, true, true, kMainEntries, {}, {EnvTest::kMain}},
    {"MainUnreadBackBad", true, false, true, false, false, {}, {}, {}},
    {"BackUnreadMainBad", false, true, false, true, false, {}, {}, {}},
    {"BothUnread", true, true, true, true, false, {}, {}, {}},
    {"BothUnreadBothBad", true, true, false, false, false, {}, {}, {}},
};

class EnvReadFailures : public EnvTest, public ::testing::WithParamInterface<ReadFailureCase> {};

TEST_P(EnvReadFailures, UnreadCopiesAreNeverWritten) {
  const ReadFailureCase &c = GetParam();
  configure(Mode::kCrc32, 0x1000);
  auto main_copy = envimg::make_copy(mode, copy_size, kMainEntries);
  auto back_copy = envimg::make_copy(mode, copy_size, kBackEntries);
  if (!c.main_good) main_copy[copy_size - 1] ^= 0x01;
  if (!c.back_good) back_copy[copy_size - 1] ^= 0x01;
  put(kMain, main_copy);
  put(kBack, back_copy);
  // The main copy is read first, then the back copy.
  board.fail(BS_GROUP_NOR_FLASH, BS_NOR_FLASH_READ, 5, c.main_unread ? 0 : 1, c.main_unread + c.back_unread);

  EXPECT_EQ(Env_init(), c.ready ? 0 : -1);
  // Compared with the flag, so the line must also be absent when the copy was read.
  EXPECT_EQ(logged("[ERROR] Env main copy could not be read, it is left as it is\n\r"), c.main_unread);
  EXPECT_EQ(logged("[ERROR] Env back copy could not be read, it is left as it is\n\r"), c.back_unread);
  EXPECT_FALSE(on_console("Rebuild env default, version: 3\r\n"));
  // Flash reads work again from here, yet the unread copy stays out of the saves: what was learned
  // at start-up holds for the boot.
  board.clear_failures();
  board.clear_calls();
  if (c.ready) {
    EXPECT_EQ(working_entries(), c.expect_entries);
    ASSERT_EQ(saveenv(), 0);
    EXPECT_EQ(write_offsets(), c.first_save);
    board.clear_calls();
    // Neither copy holds 9, so this is a real change; setting the value already stored would leave
    // nothing to save.
    ASSERT_EQ(env_set("bootdelay", "9"), 0);
    ASSERT_EQ(saveenv(), 0);
    EXPECT_EQ(write_offsets(), c.change_save);
  } else {
    EXPECT_TRUE(logged("[ERROR] Env_init fail, no good env copy could be read\n\r"));
    EXPECT_EQ(env_get("ipaddr"), nullptr);
    EXPECT_EQ(env_set("bootdelay", "9"), -1);
    EXPECT_EQ(saveenv(), -1);
    EXPECT_TRUE(write_offsets().empty());
  }
  // Holds for a ready store too, after both saves.
  if (c.main_unread) EXPECT_EQ(flash_copy(kMain), main_copy);
  if (c.back_unread) EXPECT_EQ(flash_copy(kBack), back_copy);
  if (!c.ready) {
    EXPECT_EQ(flash_copy(kMain), main_copy);
    EXPECT_EQ(flash_copy(kBack), back_copy);
  }
}

INSTANTIATE_TEST_SUITE_P(Init, EnvReadFailures, ::testing::ValuesIn(kReadFailures),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
