// The simulated board: the published table's layout, the profile, and the
// models seen through the real BoardServices table.
#include <cstring>
#include <fstream>

#include "platform/mmio.h"
#include "platform/platform.h"
#include "tests/platform/platform_fixture.h"

namespace {

// Each test takes typed operations from the published table with bs_op, or goes through platform
// wrappers such as delay_us, and then compares the results with the state board() keeps: flash
// images, call records, heap counts and the virtual clock. Profiles, fail rules and direct changes
// to the board set the scene before the calls under test. Fail rules and power cuts count calls or
// bytes as they happen, so the order of calls inside a test decides which one fails.
class SimBoardTest : public PlatformTest {};

// The table as start-up finds it: by GUID in the configuration table, 264
// bytes into the vendor table.
void *const *find_table(EfiSystemTable *st) {
  const EfiGuid guid = BS_VENDOR_GUID_INIT;
  for (uint64_t i = 0; i < st->number_of_table_entries; ++i) {
    const EfiConfigurationTable &e = st->configuration_table[i];
    // Entries are matched by GUID value, so the search itself does not depend on where the entry
    // sits in the array.
    if (efi_guid_equal(&e.vendor_guid, &guid)) {
      // The cast to a byte pointer makes the offset count bytes; added to a pointer of a wider
      // type it would be scaled by that type's size.
      return reinterpret_cast<void *const *>(static_cast<uint8_t *>(e.vendor_table) + BS_VENDOR_TABLE_OFFSET);
    }
  }
  return nullptr;
}

TEST_F(SimBoardTest, TableIsPublishedAtItsFixedPlace) {
  void *const *table = find_table(board().system_table());
  // This compares addresses, not contents, and stops the test on a mismatch because the lines
  // below index through the pointer.
  ASSERT_EQ(table, board().table());
  // The GUID's bytes in memory: little-endian fields, then the 8 bytes.
  const uint8_t expected_guid[16] = {0xFC, 0x1F, 0xD7, 0x98, 0x3F, 0x11, 0x9A, 0x46,
                                     0xA1, 0x76, 0xBF, 0x67, 0x89, 0x75, 0x01, 0x02};
  // Stricter than find_table: the entry must also be the first one. The first field shows the byte
  // order, 0x98D71FFC being stored as FC 1F D7 98.
  EXPECT_EQ(std::memcmp(&board().system_table()->configuration_table[0].vendor_guid, expected_guid, 16), 0);
  for (uint32_t unused : {1u, 2u, 9u, 17u, 18u}) EXPECT_EQ(table[unused], nullptr) << unused;
  for (uint32_t g : {BS_GROUP_NOR_FLASH, BS_GROUP_NAND_FLASH, BS_GROUP_COUNTER, BS_GROUP_WDT, BS_GROUP_RESET,
                     BS_GROUP_TIMER, BS_GROUP_SYS, BS_GROUP_LOG, BS_GROUP_BOOT, BS_GROUP_PCF, BS_GROUP_TPM})
    EXPECT_NE(table[g], nullptr) << g;
  // A group's slot points to a second table, indexed by operation, so reaching an operation takes
  // two lookups.
  auto *pcf = static_cast<void *const *>(table[BS_GROUP_PCF]);
  EXPECT_NE(pcf[BS_PCF_GET_NUM], nullptr);
  EXPECT_EQ(pcf[1], nullptr);  // positions not listed stay empty
  // Removal clears the slot in the live table, so the pointer found earlier sees it without a new
  // search, and has_op answers false for a group that is gone.
  board().remove_group(BS_GROUP_PCF);
  EXPECT_EQ(table[BS_GROUP_PCF], nullptr);
  EXPECT_FALSE(board().has_op(BS_GROUP_PCF, BS_PCF_GET_NUM));
}

TEST_F(SimBoardTest, ProfileDrivesTheServicesThroughTheRealTable) {
  std::string error;
  ASSERT_TRUE(board().load_profile(TESSARIN_PLATFORM_TEST_DATA "/small_board.json", &error)) << error;

  // Configuration lookups.
  EXPECT_EQ(pcf_get_num_or_zero("envsize"), 0x2000u);
  EXPECT_EQ(pcf_get_num_or_zero("mac0.mdio_bus"), 1u);
  uint64_t area[2] = {};
  EXPECT_EQ(pcf_get_array("sb_log_area_addr", area, 2), 2u);
  EXPECT_EQ(area[1], 0x3F8000u);
  // Leaving an operation out empties only its place in the table; the model still holds the
  // string, as the next check shows.
  EXPECT_EQ(pcf_get_string("bootargs"), nullptr);  // the profile left get_string out
  EXPECT_EQ(board().pcf().strings["bootargs"], "console=ttyAMA0,115200");

  // Board facts; the tpm group is left out.
  EXPECT_EQ(get_boot_area(), 1u);
  // With the group absent the wrapper returns 0 and logs an error, which becomes the first line of
  // the log compared below.
  EXPECT_EQ(get_tpm_exist(), 0u);
  EXPECT_EQ(board().nor().image.bytes.size(), 0x10000u);
  EXPECT_EQ(board().nand().image.bytes.size(), 8192u);

  // Log and console.
  log_print(LOG_NOTABLE, "Boot Area: %s\r\n", "BACKUP");
  // The whole log is compared, so any earlier call that logs something would break this check.
  EXPECT_EQ(log(), (Lines{"[ERROR] Failed to get tpm exist func\r\n", "Boot Area: BACKUP\r\n"}));
  EXPECT_EQ(console(), log());

  // Heap accounting.
  void *block = mem_malloc(4096);
  EXPECT_EQ(board().heap_stats().live_bytes, 4096u);
  mem_free(block);
  EXPECT_EQ(board().heap_stats().live_blocks, 0u);

  // Virtual clock at 50 MHz.
  delay_us(1000);
  // 50 MHz is 50 ticks per microsecond, so 1000 us gives 50000. The exact match also needs the
  // clock to have stood at 0 before the delay.
  EXPECT_EQ(get_tick_count(), 50000u);
}

TEST_F(SimBoardTest, ProfileCanMakeOperationsFail) {
  std::string error;
  // A rule with "times" 1 fails a single call and then lets calls through. One with "skip" 1 and
  // no "times" lets the first call pass and fails the ones after it, as both later writes show.
  ASSERT_TRUE(board().load_profile_text(
      R"({"fail": [{"op": "pcf.init", "code": 5, "times": 1}, {"op": "nor_flash.write", "code": -2, "skip": 1}],
          "heap_fail_nth": 1})",
      ".", &error))
      << error;
  auto init = bs_op<BsPcfInitFn>(BS_GROUP_PCF, BS_PCF_INIT);
  EXPECT_EQ(init(0xFFFFFFFFu), 5);
  EXPECT_EQ(init(0xFFFFFFFFu), 0);
  auto write = bs_op<BsNorFlashWriteFn>(BS_GROUP_NOR_FLASH, BS_NOR_FLASH_WRITE);
  EXPECT_EQ(write(0, 0, "x", 1), 0);
  EXPECT_EQ(write(0, 0, "x", 1), -2);
  EXPECT_EQ(write(0, 0, "x", 1), -2);
  // heap_fail_nth counts allocations from 1, so the very first one returns null.
  EXPECT_EQ(mem_malloc(1), nullptr);
}

TEST_F(SimBoardTest, BadProfilesAreRefusedNamingTheKey) {
  const struct {
    const char *text;
    const char *names;
  } bad[] = {
      {"not json", "byte 2: syntax error while parsing value - invalid literal"},
      {"[1]", "profile is not a JSON object"},
      {R"({"pcf": {"k": [1, "x"]}})", "pcf.k"},
      {R"({"pcf": {"k": true}})", "pcf.k"},
      {R"({"pcf": 5})", "pcf: object expected"},
      {R"({"nor": []})", "nor: object expected"},
      {R"({"clock": "fast"})", "clock: object expected"},
      {R"({"cpld": 1})", "cpld: object expected"},
      {R"({"cpld": {"base": "x"}})", "cpld.base"},
      {R"({"ddr": {"base": 1}})", "ddr: array expected"},
      {R"({"fail": "pcf.init"})", "fail: array expected"},
      {R"({"omit_groups": ["nope"]})", "omit_groups"},
      {R"({"omit_ops": ["pcf.nope"]})", "omit_ops"},
      {R"({"nor": {"image": "missing.bin"}})", "missing.bin"},
      {R"({"fail": [{"op": "nope.init"}]})", "fail"},
      {R"({"ddr": [{"base": "0x1000"}]})", "ddr"},
  };
  for (const auto &c : bad) {
    std::string error;
    EXPECT_FALSE(board().load_profile_text(c.text, ".", &error)) << c.text;
    // The expected text need only appear somewhere in the message, so most cases give just the key
    // or file name that must be mentioned.
    EXPECT_NE(error.find(c.names), std::string::npos) << c.text << " gave: " << error;
  }
}

TEST_F(SimBoardTest, CpldWindowAnswersAndLogsEveryAccess) {
  std::string error;
  // Addresses are given as strings because JSON has no hexadecimal numbers. The window covers
  // 0x60000000 to 0x6000000F.
  ASSERT_TRUE(board().load_profile_text(R"({"cpld": {"base": "0x60000000", "size": 16}})", ".", &error)) << error;
  uint32_t v = 0xDEAD;
  EXPECT_EQ(mmio_write(0x60000004, 4, 0x12345678), 0);
  // The 32-bit write is laid out little-endian over 16-bit registers: 0x5678 lands at offset 4 and
  // 0x1234 at offset 6, which this read picks up.
  EXPECT_EQ(mmio_read(0x60000006, 2, &v), 0);
  EXPECT_EQ(v, 0x1234u);
  EXPECT_EQ(board().cpld().reg(4), 0x5678);
  // Outside the window, across its end, or an odd width: nothing answers.
  v = 0xDEAD;
  EXPECT_EQ(mmio_read(0x60000010, 2, &v), -1);
  // Offset 0xE plus 4 bytes ends at 0x12, beyond the 0x10 bytes of the window, so the access is
  // refused as a whole.
  EXPECT_EQ(mmio_read(0x6000000E, 4, &v), -1);
  EXPECT_EQ(mmio_write(0x60000000, 1, 0), -1);
  // A refused read leaves the caller's variable untouched.
  EXPECT_EQ(v, 0xDEADu);
  // Just the two answered accesses are in the log; the three refused ones left no entry.
  ASSERT_EQ(board().cpld().log.size(), 2u);
  EXPECT_TRUE(board().cpld().log[0].write);
  EXPECT_EQ(board().cpld().log[1].addr, 0x60000006u);
}

TEST_F(SimBoardTest, NorImageLoadsSavesAndSurvivesAPowerCut) {
  std::string dir = ::testing::TempDir();
  {
    // The inner scope closes the stream, which flushes the bytes to disk before the profile loads
    // the file.
    std::ofstream f(dir + "/nor_in.bin", std::ios::binary);
    f << "ENV0";
  }
  std::string error;
  // The image name is relative to the directory passed in. The file has 4 bytes for a 64-byte
  // device, so the other 60 must be filled in.
  ASSERT_TRUE(board().load_profile_text(R"({"nor": {"size": 64, "image": "nor_in.bin"}})", dir, &error)) << error;
  auto read = bs_op<BsNorFlashReadFn>(BS_GROUP_NOR_FLASH, BS_NOR_FLASH_READ);
  auto write = bs_op<BsNorFlashWriteFn>(BS_GROUP_NOR_FLASH, BS_NOR_FLASH_WRITE);
  ASSERT_NE(read, nullptr);
  uint8_t buf[8] = {};
  ASSERT_EQ(read(0, 0, buf, 6), 0);
  EXPECT_EQ(std::memcmp(buf, "ENV0\xFF\xFF", 6), 0);  // the rest is erased
  // Offset 60 plus 5 bytes ends at 65, one past the 64-byte device.
  EXPECT_EQ(read(0, 60, buf, 5), -1);                 // past the end
  EXPECT_EQ(read(1, 0, buf, 1), -1);                  // no second device

  // Power cut after 10 more bytes: the second write stops part way.
  ASSERT_EQ(write(0, 8, "pre", 3), 0);
  // The budget is spent across writes: the first takes 8 of the 10 bytes, the second stores "ab"
  // with the last 2 and returns -7, and the third stores nothing.
  board().nor().cut_power_after(10, -7);
  EXPECT_EQ(write(0, 16, "ABCDEFGH", 8), 0);
  EXPECT_EQ(write(0, 32, "abcdefgh", 8), -7);
  EXPECT_EQ(write(0, 48, "zz", 2), -7);
  EXPECT_EQ(std::memcmp(board().nor().image.bytes.data() + 32, "ab\xFF", 3), 0);
  EXPECT_EQ(board().nor().image.bytes[48], 0xFF);
  board().nor().clear_power_cut();
  // Offset 48 was still erased after the refused write, and the same write now goes through.
  EXPECT_EQ(write(0, 48, "zz", 2), 0);

  ASSERT_TRUE(board().nor().image.save(dir + "/nor_out.bin", &error)) << error;
  sim::FlashImage back;
  ASSERT_TRUE(back.load(dir + "/nor_out.bin", 64, &error));
  EXPECT_EQ(back.bytes, board().nor().image.bytes);
}

TEST_F(SimBoardTest, NandReadsFailWhereToldAndStayInsideTheBorder) {
  auto read = bs_op<BsNandFlashReadFn>(BS_GROUP_NAND_FLASH, BS_NAND_FLASH_READ);
  ASSERT_NE(read, nullptr);
  // The bytes go straight into the image, bypassing the operation table, so no write operation is
  // involved.
  std::memcpy(board().nand().image.bytes.data() + 4096, "SLOG", 4);
  uint8_t buf[4] = {};
  EXPECT_EQ(read(4096, 8192, buf, 4), 0);
  EXPECT_EQ(std::memcmp(buf, "SLOG", 4), 0);
  // The second argument is the border the read may not cross: 8190 plus 4 ends at 8194, past 8192.
  EXPECT_EQ(read(8190, 8192, buf, 4), -1);  // crosses the border
  // The range is the single byte at 4098. A 4-byte read from 4096 covers it and fails, while one
  // from 4099 starts just after it and succeeds.
  board().nand().fail_reads_in(4098, 1, 0x55);
  EXPECT_EQ(read(4096, 8192, buf, 4), 0x55);
  EXPECT_EQ(read(4099, 8192, buf, 4), 0);
  // Skipping starts when the rule is added: the four reads made above do not count, so the next
  // read passes, the one after fails, and the third passes again.
  board().fail(BS_GROUP_NAND_FLASH, BS_NAND_FLASH_READ, -3, 1, 1);  // the second call only
  EXPECT_EQ(read(0, 8192, buf, 1), 0);
  EXPECT_EQ(read(0, 8192, buf, 1), -3);
  EXPECT_EQ(read(0, 8192, buf, 1), 0);
}

// Global because the callback is a plain function that can capture nothing; the test resets it
// before use.
int g_notified = 0;
void count_notify(EfiEvent, void *context) {
  g_notified += *static_cast<int *>(context);
}

TEST_F(SimBoardTest, TimerEventsFireByHandAndWithVirtualTime) {
  auto create = bs_op<BsTimerCreateEventFn>(BS_GROUP_TIMER, BS_TIMER_CREATE_EVENT);
  auto set = bs_op<BsTimerSetTimerFn>(BS_GROUP_TIMER, BS_TIMER_SET_TIMER);
  auto close = bs_op<BsTimerCloseEventFn>(BS_GROUP_TIMER, BS_TIMER_CLOSE_EVENT);
  // The event gets this variable's address and the callback reads through it on each firing, so it
  // must outlive the event.
  int step = 1;
  EfiEvent event = nullptr;
  g_notified = 0;
  ASSERT_EQ(create(&event, count_notify, &step), 0);
  EXPECT_EQ(set(nullptr, 10), -1);
  // The period is in units of 100 ns: 1250000 of them make 125 ms.
  ASSERT_EQ(set(event, 1250000), 0);  // 125 ms
  board().fire_event(event);
  EXPECT_EQ(g_notified, 1);
  // Time here is in microseconds: 1000000 / 125000 is 8 firings, which with the one by hand makes
  // 9.
  board().advance_time(1000000);  // 1 s: eight periods
  EXPECT_EQ(g_notified, 9);
  delay_us(1000000);  // waits do not fire events unless asked
  EXPECT_EQ(g_notified, 9);
  board().fire_timers_on_delay = true;
  // 250 ms holds two periods, taking 9 to 11. The eight periods that passed during the earlier
  // silent wait are not made up.
  delay_us(250000);
  EXPECT_EQ(g_notified, 11);
  ASSERT_EQ(close(event), 0);
  EXPECT_EQ(close(event), -1);
  // Firing a closed event does nothing, so the count stays at 11.
  board().fire_event(event);
  EXPECT_EQ(g_notified, 11);
}

TEST_F(SimBoardTest, EveryCallIsRecordedWithItsArguments) {
  auto wdt = bs_op<BsWdtSetFeedTimeFn>(BS_GROUP_WDT, BS_WDT_SET_FEED_TIME);
  ASSERT_EQ(wdt(180), 0);
  EXPECT_EQ(board().last_feed_time, 180u);
  // With no skip or times given, the rule applies from the next call and is lifted here by
  // clear_failures.
  board().fail(BS_GROUP_WDT, BS_WDT_SET_FEED_TIME, 3);
  EXPECT_EQ(wdt(180), 3);
  auto calls = board().calls(BS_GROUP_WDT, BS_WDT_SET_FEED_TIME);
  // The failed call is recorded as well, with the arguments it was given.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].args, std::vector<uint64_t>{180});
  board().clear_failures();
  EXPECT_EQ(wdt(1), 0);
}

TEST_F(SimBoardTest, CallsGoUnrecordedWhenToldButStillFail) {
  auto wdt = bs_op<BsWdtSetFeedTimeFn>(BS_GROUP_WDT, BS_WDT_SET_FEED_TIME);
  board().record_calls = false;
  board().fail(BS_GROUP_WDT, BS_WDT_SET_FEED_TIME, 3, 1, 1);  // the second call only
  EXPECT_EQ(wdt(60), 0);
  // The rule still counts calls while recording is off; otherwise its skip would never be used up.
  EXPECT_EQ(wdt(60), 3);
  EXPECT_EQ(wdt(90), 0);
  EXPECT_EQ(board().last_feed_time, 90u);
  EXPECT_TRUE(board().calls().empty());
  board().record_calls = true;
  EXPECT_EQ(wdt(30), 0);
  // The three calls made with recording off are missing from the count too, not just from the
  // records.
  EXPECT_EQ(board().call_count(BS_GROUP_WDT, BS_WDT_SET_FEED_TIME), 1u);
}

// Past the cap calls are counted, not kept: the records stop growing while
// fail rules and call counts go on over every call.
TEST_F(SimBoardTest, CallsPastTheRecordCapAreCountedNotKept) {
  auto wdt = bs_op<BsWdtSetFeedTimeFn>(BS_GROUP_WDT, BS_WDT_SET_FEED_TIME);
  auto freq = bs_op<BsCounterGetFreqFn>(BS_GROUP_COUNTER, BS_COUNTER_GET_FREQ);
  board().call_record_cap = 4;
  board().fail(BS_GROUP_WDT, BS_WDT_SET_FEED_TIME, 3, 6, 1);  // the seventh call only
  // The argument equals the call's index, so the records can be told apart; skipping 6 calls makes
  // index 6 the one that fails.
  for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(wdt(i), i == 6 ? 3 : 0) << i;
  (void)freq();
  ASSERT_EQ(board().calls().size(), 4u);
  // The earliest calls are the ones kept: arguments 0 to 3.
  EXPECT_EQ(board().calls()[3].args, std::vector<uint64_t>{3});
  // Ten watchdog calls and one counter call make 11, less the 4 kept. The cap is shared by all
  // groups, so the counter call has a count but no record.
  EXPECT_EQ(board().calls_not_recorded(), 7u);
  EXPECT_EQ(board().call_count(BS_GROUP_WDT, BS_WDT_SET_FEED_TIME), 10u);
  EXPECT_EQ(board().call_count(BS_GROUP_COUNTER, BS_COUNTER_GET_FREQ), 1u);
  EXPECT_TRUE(board().calls(BS_GROUP_COUNTER, BS_COUNTER_GET_FREQ).empty());
  board().clear_calls();
  EXPECT_EQ(board().calls_not_recorded(), 0u);
  EXPECT_EQ(board().call_count(BS_GROUP_WDT, BS_WDT_SET_FEED_TIME), 0u);
  (void)wdt(1);
  EXPECT_EQ(board().calls().size(), 1u);
  // The cap of 4 belongs to this board; a newly built one starts from the default.
  EXPECT_EQ(sim::SimBoard().call_record_cap, sim::SimBoard::kDefaultCallRecordCap);
}

int my_pcf_init(uint32_t) {
  return 42;
}

TEST_F(SimBoardTest, TestsCanInstallTheirOwnOperation) {
  board().set_op_fn(BS_GROUP_PCF, BS_PCF_INIT, my_pcf_init);
  auto init = bs_op<BsPcfInitFn>(BS_GROUP_PCF, BS_PCF_INIT);
  EXPECT_EQ(init(0xFFFFFFFFu), 42);
  board().restore_all();
  // The operation is fetched again because init still holds the address of the replaced function.
  EXPECT_EQ(bs_op<BsPcfInitFn>(BS_GROUP_PCF, BS_PCF_INIT)(0xFFFFFFFFu), 0);
}

}  // namespace

namespace {

TEST_F(SimBoardTest, DdrLayoutReportsTheRangesInTheirOrder) {
  // The higher range comes first on purpose, so a result sorted by address would fail the checks
  // below.
  ASSERT_TRUE(board().map_ddr({{0x2080000000, 0x10000}, {0x80000000, 0x20000}}));
  // One word for the count, then eight pairs of base and size: 1 + 8 * 2 = 17.
  uint64_t record[17];
  // A non-zero fill proves that the zero found in the last slot was written by the call.
  std::memset(record, 0xEE, sizeof(record));
  auto get = bs_op<BsDdrGetDdrRangeFn>(BS_GROUP_DDR, BS_DDR_GET_DDR_RANGE);
  ASSERT_EQ(get(reinterpret_cast<DdrRangeInfo *>(record)), 0);
  EXPECT_EQ(record[0], 2u);
  EXPECT_EQ(record[1], 0x2080000000u);
  EXPECT_EQ(record[2], 0x10000u);
  EXPECT_EQ(record[3], 0x80000000u);
  EXPECT_EQ(record[4], 0x20000u);
  EXPECT_EQ(record[16], 0u);  // unused slots are cleared
  // Overrides the reported count without changing the ranges, so callers can be given a count
  // larger than the eight slots.
  board().ddr_reported_count = 9;
  ASSERT_EQ(get(reinterpret_cast<DdrRangeInfo *>(record)), 0);
  EXPECT_EQ(record[0], 9u);
}

TEST_F(SimBoardTest, RandomBytesRepeatForTheSameSeed) {
  auto get = bs_op<BsRngGetRandomFn>(BS_GROUP_RNG, BS_RNG_GET_RANDOM);
  uint8_t a[6], b[6];
  board().rng_state = 7;
  ASSERT_EQ(get(a, 6), 0);
  // Putting the state back replays the sequence. The third call below does not reset it, so it
  // continues the sequence and gives different bytes.
  board().rng_state = 7;
  ASSERT_EQ(get(b, 6), 0);
  EXPECT_EQ(std::memcmp(a, b, 6), 0);
  ASSERT_EQ(get(b, 6), 0);
  EXPECT_NE(std::memcmp(a, b, 6), 0);
}

}  // namespace

namespace {

TEST_F(SimBoardTest, StubsRecordAndFailOperationsWithoutAModel) {
  // Group 9 is a position no model fills.
  constexpr uint32_t kFree = 9;
  EXPECT_FALSE(board().has_op(kFree, 0));
  // The function type shapes the stub's signature. With no value given it returns zero, or null
  // for a pointer; the third stub below is given 3 to return.
  board().stub_op<kFree, 0, BsGpioWriteFn>();
  board().stub_op<BS_GROUP_FDT, BS_FDT_FDT_STRERROR, BsFdtFdtStrerrorFn>();
  board().stub_op<BS_GROUP_DDR_ISOLATE, BS_DDR_ISOLATE_ADDR_NUM_GET, BsDdrIsolateAddrNumGetFn>(3);
  auto write = bs_op<BsGpioWriteFn>(kFree, 0);
  ASSERT_NE(write, nullptr);
  EXPECT_EQ(write(1, 17, 1), 0);
  // Fail rules apply to stubs just as to modelled operations, and the failed call is recorded too.
  board().fail(kFree, 0, -4);
  EXPECT_EQ(write(1, 17, 0), -4);
  auto calls = board().calls(kFree, 0);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].args, (std::vector<uint64_t>{1, 17, 0}));
  EXPECT_EQ(bs_op<BsFdtFdtStrerrorFn>(BS_GROUP_FDT, BS_FDT_FDT_STRERROR)(-1), nullptr);
  EXPECT_EQ(bs_op<BsDdrIsolateAddrNumGetFn>(BS_GROUP_DDR_ISOLATE, BS_DDR_ISOLATE_ADDR_NUM_GET)(), 3u);
  board().restore_all();  // stubs are not models: they go
  EXPECT_FALSE(board().has_op(kFree, 0));
}

}  // namespace
