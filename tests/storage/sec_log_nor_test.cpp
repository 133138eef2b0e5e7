// The secure log on NOR flash: set-up, records, full and invalid areas,
// clear requests and failed writes.
#include "tests/storage/sec_log_fixture.h"

namespace {

class SecLogNorTest : public SecLogTest {
 protected:
  // Both areas valid with the given counts, then a started log.
  void start(uint32_t count0, uint32_t count1) {
    // Callers see a started log whose record of set-up calls and captured text is empty, so later
    // checks count only what their own adds did.
    configure_nor();
    put_nor_header(kArea0, {SEC_LOG_MAGIC, 0, count0});
    put_nor_header(kArea1, {SEC_LOG_MAGIC, 0, count1});
    ASSERT_EQ(sec_log_init(), 0);
    board.clear_calls();
    board.clear_captures();
  }
  // Counts write calls, not bytes. A record that reaches one area costs two calls, the record and
  // then the header, so an add that reaches both areas costs four.
  uint64_t nor_writes() { return board.call_count(BS_GROUP_NOR_FLASH, BS_NOR_FLASH_WRITE); }
};

TEST_F(SecLogNorTest, WithoutExactlyTwoAreasTheLogStaysOff) {
  // None, one and three addresses: only a list of exactly two switches the log on. The key is
  // erased first in each round, so the empty case means that the array is absent, not that it is
  // present with no elements.
  const std::vector<std::vector<uint64_t>> configs = {{}, {kArea0}, {kArea0, kArea1, 0x480000}};
  for (const auto &addrs : configs) {
    SCOPED_TRACE(addrs.size());
    reboot_storage();
    board.pcf().arrays.erase("sb_log_area_addr");
    if (!addrs.empty()) board.pcf().arrays["sb_log_area_addr"] = addrs;
    EXPECT_EQ(sec_log_init(), 0);
    EXPECT_TRUE(logged("Not support sec log.\r\n"));
    // The first argument decides about the console: with 1 the line is printed there too, with 0
    // it goes to the log text alone. Both still work while the flash log is off.
    sec_log_add(1, "to the console %d\r\n", 1);
    sec_log_add(0, "to the log only\r\n");
    EXPECT_TRUE(on_console("to the console 1\r\n"));
    EXPECT_FALSE(on_console("to the log only\r\n"));
    EXPECT_TRUE(logged("to the log only\r\n"));
    EXPECT_EQ(board.call_count(BS_GROUP_NOR_FLASH, BS_NOR_FLASH_READ), 0u);
    EXPECT_EQ(nor_writes(), 0u);
  }
}

TEST_F(SecLogNorTest, ErasedFlashIsClearedAtStart) {
  configure_nor();
  ASSERT_EQ(sec_log_init(), 0);
  EXPECT_TRUE(logged("Log area need clear\r\n"));
  EXPECT_TRUE(logged("Sec log init success\r\n"));
  for (uint64_t area : {kArea0, kArea1}) {
    const auto h = nor_header(area);
    EXPECT_EQ(h.magic, SEC_LOG_MAGIC);
    EXPECT_EQ(h.clear, 0u);
    EXPECT_EQ(h.count, 0u);
    // Byte 127 ends the 128-byte block in front of the records. Erased NOR would read 0xFF there,
    // so zero shows that the clear wrote the whole block and not just the three header fields.
    EXPECT_EQ(board.nor().image.bytes[area + 127], 0u);
  }
}

TEST_F(SecLogNorTest, OnlyTheLowWordOfTheAreaAddressesCounts) {
  // Each value carries extra bits above bit 31. They must be dropped, so that 0x100000000 | kArea0
  // still addresses kArea0.
  board.pcf().arrays["sb_log_area_addr"] = {0x100000000ull | kArea0, 0xFF00000000ull | kArea1};
  ASSERT_EQ(sec_log_init(), 0);
  EXPECT_EQ(nor_header(kArea0).magic, SEC_LOG_MAGIC);
  EXPECT_EQ(nor_header(kArea1).magic, SEC_LOG_MAGIC);
}

TEST_F(SecLogNorTest, RecordGoesToBothAreasBeforeTheHeaderThatCountsIt) {
  configure_nor();
  put_nor_header(kArea0, {SEC_LOG_MAGIC, 0, 3}, 0x5A);  // header tails are written back as read
  put_nor_header(kArea1, {SEC_LOG_MAGIC, 0, 5});
  ASSERT_EQ(sec_log_init(), 0);
  board.clear_calls();
  // 7,500,000 microseconds become the stamp [7]: the fraction of a second is cut off, not rounded.
  board.clock().now_us = 7'500'000;
  sec_log_add(0, "check %s ok\r\n", "kernel");

  const std::string text = "[7] check kernel ok\r\n";
  EXPECT_EQ(nor_record(kArea0, 3).text, text);
  EXPECT_EQ(nor_record(kArea0, 3).crc, crc16_ref(text));
  EXPECT_EQ(nor_record(kArea1, 5).text, text);
  EXPECT_EQ(nor_header(kArea0).count, 4u);
  EXPECT_EQ(nor_header(kArea1).count, 6u);
  EXPECT_EQ(board.nor().image.bytes[kArea0 + 12], 0x5A);
  std::vector<uint64_t> offsets;
  for (const auto &c : board.calls(BS_GROUP_NOR_FLASH, BS_NOR_FLASH_WRITE)) offsets.push_back(c.args[1]);
  // Record n of an area starts at area + 128 + n * 128, so counts of 3 and 5 put the text at
  // kArea0 + 512 and kArea1 + 768: each area goes by its own count. The record precedes its header
  // because a power loss between the two must leave an uncounted record, not a counted gap.
  EXPECT_EQ(offsets, (std::vector<uint64_t>{kArea0 + 128 + 3 * 128, kArea0, kArea1 + 128 + 5 * 128, kArea1}));
  EXPECT_TRUE(logged("check kernel ok\r\n"));
}

TEST_F(SecLogNorTest, LongLinesAreCutInTheRecordButLoggedWhole) {
  start(0, 0);
  const std::string line200(200, 'L');
  sec_log_add(0, "%s", line200.c_str());
  // The stamp "[0] " takes 4 characters, so 93 of the 200 L's still fit and the stored text is 97
  // characters long. The cut applies to the flash record only.
  EXPECT_EQ(nor_record(kArea0, 0).text, "[0] " + line200.substr(0, 93));
  EXPECT_TRUE(logged(line200));

  // A shorter record after a longer one: readers stop at the NUL.
  sec_log_add(0, "short\r\n");
  EXPECT_EQ(nor_record(kArea0, 1).text, "[0] short\r\n");
  EXPECT_EQ(nor_record(kArea0, 1).crc, crc16_ref("[0] short\r\n"));
}

TEST_F(SecLogNorTest, LinesOf255CharactersOrMoreAreDropped) {
  start(0, 0);
  // 255 is the shortest length that is refused. Such a line leaves nothing in the log text or on
  // flash; the console gets the error message instead.
  sec_log_add(1, "%s", std::string(255, 'x').c_str());
  EXPECT_TRUE(on_console("vsprintf failed!\r\n"));
  EXPECT_TRUE(board.log_texts().empty());
  EXPECT_EQ(nor_writes(), 0u);
  // 254 characters is the longest line accepted. It is counted like any other, though its record
  // holds just the beginning.
  sec_log_add(0, "%s", std::string(254, 'y').c_str());
  EXPECT_EQ(nor_header(kArea0).count, 1u);
}

struct AreaStateCase {
  const char *name;
  SlogHeader area0;
  SlogHeader area1;
  bool full;      // "Sec log buf full" and nothing written
  bool to_area0;  // where the record goes otherwise
  bool to_area1;
};

// GoogleTest finds this overload by the parameter's type and prints the case name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const AreaStateCase &c, std::ostream *os) {
  *os << c.name;
}

// An area is full at 2046 records. Area 0 decides for the whole add: once its count reaches the
// limit nothing is written, even though area 1 has room at 10, and this holds even if area 0's
// magic is wrong. A full or invalid area 1 is just passed over, and a count beyond the limit, such
// as 3000, is treated like a full one.
const AreaStateCase kAreaStates[] = {
    {"Area0Full", {SEC_LOG_MAGIC, 0, 2046}, {SEC_LOG_MAGIC, 0, 10}, true, false, false},
    {"Area0WrongMagic", {0x12345678, 0, 5}, {SEC_LOG_MAGIC, 0, 10}, false, false, true},
    {"Area0WrongMagicCountFull", {0x12345678, 0, 2046}, {SEC_LOG_MAGIC, 0, 10}, true, false, false},
    {"Area1Full", {SEC_LOG_MAGIC, 0, 7}, {SEC_LOG_MAGIC, 0, 2046}, false, true, false},
    {"Area1CountTooLarge", {SEC_LOG_MAGIC, 0, 7}, {SEC_LOG_MAGIC, 0, 3000}, false, true, false},
    {"Area1WrongMagic", {SEC_LOG_MAGIC, 0, 7}, {0, 0, 0}, false, true, false},
};

class SecLogAreaStates : public SecLogNorTest, public ::testing::WithParamInterface<AreaStateCase> {};

TEST_P(SecLogAreaStates, WhereTheRecordGoes) {
  const auto &c = GetParam();
  configure_nor();
  put_nor_header(kArea0, c.area0);
  put_nor_header(kArea1, c.area1);
  ASSERT_EQ(sec_log_init(), 0);
  // Every case has at least one area with the right magic and no clear request, which is enough
  // for the start to keep the contents. A clear here would reset the counts that the checks below
  // build on.
  EXPECT_FALSE(logged("Log area need clear\r\n"));
  board.clear_calls();
  board.clear_captures();
  sec_log_add(0, "event\r\n");
  EXPECT_EQ(logged("Sec log buf full, skip add\r\n"), c.full);
  EXPECT_EQ(nor_header(kArea0).count, c.area0.count + (c.to_area0 ? 1 : 0));
  EXPECT_EQ(nor_header(kArea1).count, c.area1.count + (c.to_area1 ? 1 : 0));
  EXPECT_EQ(nor_writes(), (c.to_area0 ? 2u : 0u) + (c.to_area1 ? 2u : 0u));
  // Passing over an area is normal operation, so it must not be reported as an error.
  for (const auto &line : board.log_texts()) EXPECT_EQ(line.find("[ERROR]"), std::string::npos) << line;
}

// The generator's result becomes part of the test name, so each name in the table must be unique
// and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Areas, SecLogAreaStates, ::testing::ValuesIn(kAreaStates),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(SecLogNorTest, ClearRequestIsHonouredAtTheNextAdd) {
  start(4, 4);
  // The request is put on flash after the log has started, so the add sees it only by reading the
  // headers again. A request in area 0 alone empties both areas, and the new line then becomes
  // record 0 with a count of 1.
  put_nor_header(kArea0, {SEC_LOG_MAGIC, SEC_LOG_CLEAR_REQUEST, 4});
  sec_log_add(0, "after clear\r\n");
  EXPECT_TRUE(logged("Log area need clear\r\n"));
  for (uint64_t area : {kArea0, kArea1}) {
    EXPECT_EQ(nor_header(area).count, 1u);
    EXPECT_EQ(nor_header(area).clear, 0u);
    EXPECT_EQ(nor_record(area, 0).text, "[0] after clear\r\n");
  }
}

TEST_F(SecLogNorTest, ClearRequestWithBothAreasValidClearsAtStart) {
  configure_nor();
  put_nor_header(kArea0, {SEC_LOG_MAGIC, SEC_LOG_CLEAR_REQUEST, 9});
  put_nor_header(kArea1, {SEC_LOG_MAGIC, 0, 9});
  ASSERT_EQ(sec_log_init(), 0);
  EXPECT_TRUE(logged("Log area need clear\r\n"));
  EXPECT_EQ(nor_header(kArea0).count, 0u);
  // The clear also withdraws the request; if it stayed on flash, the next start or add would empty
  // the log again.
  EXPECT_EQ(nor_header(kArea0).clear, 0u);
  EXPECT_EQ(nor_header(kArea1).count, 0u);
}

// A record that did not reach the flash must not be counted; a header write
// that failed leaves the count of the flash, which the next add reloads.
struct WriteFailureCase {
  const char *name;
  uint64_t skip;  // writes that work first (record 0, header 0, record 1, header 1)
  uint64_t times;
  uint32_t count0;  // counts on flash afterwards, from 2 and 2
  uint32_t count1;
  std::vector<std::string> lines;
};

void PrintTo(const WriteFailureCase &c, std::ostream *os) {
  *os << c.name;
}

// The skip value picks the failing step. With "Header0" one write works and the second fails: the
// record is on flash but area 0 stays at 2, while area 1 still takes its copy and moves to 3.
// "Everything" lets no write through, so both counts stay at 2 and the lines about a total failure
// appear as well.
const WriteFailureCase kWriteFailures[] = {
    {"Record0", 0, 1, 2, 3, {"[ERROR] Write log to area 0 err\r\n"}},
    {"Header0", 1, 1, 2, 3, {"[ERROR] Write log to area 0 err\r\n"}},
    {"Record1", 2, 1, 3, 2, {"[ERROR] Write log to area 1 err\r\n"}},
    {"Everything",
     0,
     UINT64_MAX,
     2,
     2,
     {"[ERROR] Write log to area 0 err\r\n", "[ERROR] Write log to area 1 err\r\n",
      "[ERROR] Write log to all area err\r\n", "[ERROR] Update sec log err, 0x80d00013\r\n",
      "[ERROR] Write sec log failed.\r\n"}},
};

class SecLogWriteFailures : public SecLogNorTest, public ::testing::WithParamInterface<WriteFailureCase> {};

TEST_P(SecLogWriteFailures, FailedRecordsAreNotCounted) {
  const auto &c = GetParam();
  start(2, 2);
  board.fail(BS_GROUP_NOR_FLASH, BS_NOR_FLASH_WRITE, -3, c.skip, c.times);
  sec_log_add(0, "first\r\n");
  EXPECT_EQ(nor_header(kArea0).count, c.count0);
  EXPECT_EQ(nor_header(kArea1).count, c.count1);
  for (const auto &line : c.lines) EXPECT_TRUE(logged(line)) << line;

  board.clear_failures();
  // The next add takes the slot that the failed one left uncounted. After "Record0" it becomes
  // record 2 in area 0 but record 3 in area 1, so the areas may stay out of step.
  sec_log_add(0, "second\r\n");
  EXPECT_EQ(nor_header(kArea0).count, c.count0 + 1);
  EXPECT_EQ(nor_record(kArea0, c.count0).text, "[0] second\r\n");
  EXPECT_EQ(nor_record(kArea1, c.count1).text, "[0] second\r\n");
}

INSTANTIATE_TEST_SUITE_P(Writes, SecLogWriteFailures, ::testing::ValuesIn(kWriteFailures),
                         [](const auto &info) { return std::string(info.param.name); });

// Power cut at every byte of one add (record and header, area 0 then area 1):
// after the next start every counted record is whole and the counts moved
// by at most one.
TEST_F(SecLogNorTest, PowerCutDuringAnAddLeavesOnlyWholeCountedRecords) {
  const std::string text = "[0] cut\r\n";
  // One add writes four blocks of 128 bytes, 512 in all. A cut at 0 lets nothing through, at 128
  // just area 0's record, at 256 its header too, and at 512 everything. A header cut in the middle
  // still reads as old or new, because going from 1 to 2 changes a single byte of the count.
  for (uint64_t cut = 0; cut <= 4 * 128; ++cut) {
    SCOPED_TRACE(cut);
    reboot_storage();
    board.nor().clear_power_cut();
    put_nor_header(kArea0, {SEC_LOG_MAGIC, 0, 1});
    put_nor_header(kArea1, {SEC_LOG_MAGIC, 0, 1});
    // Record 1 lies at area + 128 + 128. It is set back to the erased state so that the remains of
    // the previous round cannot pass for text written in this one.
    std::memset(board.nor().image.bytes.data() + kArea0 + 256, 0xFF, 128);
    std::memset(board.nor().image.bytes.data() + kArea1 + 256, 0xFF, 128);
    start(1, 1);
    board.nor().cut_power_after(cut);
    sec_log_add(0, "cut\r\n");
    board.nor().clear_power_cut();

    reboot_storage();
    ASSERT_EQ(sec_log_init(), 0);
    EXPECT_FALSE(logged("Log area need clear\r\n"));
    for (uint64_t area : {kArea0, kArea1}) {
      const uint32_t count = nor_header(area).count;
      ASSERT_TRUE(count == 1 || count == 2);
      if (count == 2) {
        EXPECT_EQ(nor_record(area, 1).text, text);
        EXPECT_EQ(nor_record(area, 1).crc, crc16_ref(text));
      }
    }
    // With the full 512 bytes allowed the record has to be counted. Without this check a log that
    // never writes anything would pass the whole sweep.
    if (cut == 4 * 128) EXPECT_EQ(nor_header(kArea1).count, 2u);
  }
}

TEST_F(SecLogNorTest, UnreadableHeadersStopTheAdd) {
  start(0, 0);
  // One read works and the next returns 4, which turns up as 0x4 in the message. The add gives up
  // before any write, so area 0 gets no record either, although its own header was readable.
  board.fail(BS_GROUP_NOR_FLASH, BS_NOR_FLASH_READ, 4, 1, 1);  // area 1's header
  sec_log_add(0, "lost\r\n");
  EXPECT_TRUE(logged("[ERROR] Sec log info load err, 0x4\r\n"));
  EXPECT_TRUE(logged("[ERROR] Write sec log failed.\r\n"));
  EXPECT_EQ(nor_writes(), 0u);
}

TEST_F(SecLogNorTest, InitFailuresLeaveTheLogOff) {
  configure_nor();
  board.fail(BS_GROUP_NOR_FLASH, BS_NOR_FLASH_READ, 6, 0, 1);
  EXPECT_EQ(sec_log_init(), 6);
  EXPECT_TRUE(logged("[ERROR] Sec log init info load err, 0x6\r\n"));
  board.clear_failures();
  board.clear_calls();
  sec_log_add(0, "not recorded\r\n");
  // After a failed start an add must not even try to read the headers.
  EXPECT_EQ(board.call_count(BS_GROUP_NOR_FLASH, BS_NOR_FLASH_READ), 0u);

  reboot_storage();
  // No header has been written so far in this test, so this start has to clear the areas and fails
  // at it. The result -1 is printed as 0xffffffff.
  board.remove_op(BS_GROUP_NOR_FLASH, BS_NOR_FLASH_WRITE);  // the clear cannot be written
  EXPECT_EQ(sec_log_init(), -1);
  EXPECT_TRUE(logged("[ERROR] Log info chk proc err, 0xffffffff\r\n"));
}

TEST_F(SecLogNorTest, StampIsInSecondsOrRawTicksWithoutAFrequency) {
  start(0, 0);
  board.clock().now_us = 3'999'999;
  sec_log_add(0, "a\r\n");
  EXPECT_EQ(nor_record(kArea0, 0).text, "[3] a\r\n");

  // The log has to be reset before the operation is removed, because a frequency that is already
  // known is not asked for again.
  reboot_storage();
  board.remove_op(BS_GROUP_COUNTER, BS_COUNTER_GET_FREQ);
  start(0, 0);
  board.clock().now_us = 5'000'123;
  sec_log_add(0, "b\r\n");
  sec_log_add(0, "c\r\n");
  EXPECT_EQ(nor_record(kArea0, 0).text, "[5000123] b\r\n");
  const auto lines = board.log_texts();
  // Two adds give two complaints: a missing frequency is looked up again at each add.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "[ERROR] Freq is [0x0], err.\n\r"), 2);
}

TEST_F(SecLogNorTest, FrequencyIsAskedOnceWhenKnown) {
  start(0, 0);
  sec_log_add(0, "a\r\n");
  sec_log_add(0, "b\r\n");
  // start() dropped the calls made during the init, so the single lookup counted here serves both
  // adds.
  EXPECT_EQ(board.call_count(BS_GROUP_COUNTER, BS_COUNTER_GET_FREQ), 1u);
}

TEST_F(SecLogNorTest, MediaOperationsCheckTheirArguments) {
  uint8_t buf[16] = {};
  // The room at the destination comes before the source and its length: 16 bytes do not fit into
  // 8, and the call is refused. Media 0 is the NOR flash.
  EXPECT_EQ(slog_media_read(0, buf, 8, kArea0, 16), 0xFFFFFFFFu);
  EXPECT_TRUE(logged("[ERROR] Slog nor read para is err, srclen 0x10, dstlen 0x8\r\n"));
  EXPECT_EQ(slog_media_write(0, kArea0, 8, buf, 16), 0xFFFFFFFFu);
  EXPECT_TRUE(logged("[ERROR] Slog nor write para is err, srclen 0x10, dstlen 0x8\r\n"));
  EXPECT_EQ(slog_media_read(2, buf, 16, kArea0, 16), 0xFFFFFFFFu);
  EXPECT_TRUE(logged("[ERROR] Slog read media type is err 2\r\n"));
  EXPECT_EQ(slog_media_write(2, kArea0, 16, buf, 16), 0xFFFFFFFFu);
  EXPECT_TRUE(logged("[ERROR] Slog write media type is err 2\r\n"));
  uint8_t ram[16] = {};
  // For media 1 the addresses are plain memory pointers, so a local array can stand for a log
  // area.
  EXPECT_EQ(slog_media_write(1, reinterpret_cast<uintptr_t>(ram), 16, "0123456789abcdef", 16), 0u);
  EXPECT_EQ(slog_media_read(1, buf, 16, reinterpret_cast<uintptr_t>(ram), 16), 0u);
  EXPECT_EQ(0, std::memcmp(buf, "0123456789abcdef", 16));
  // This test never calls sec_log_init, so both functions run on the freshly reset context and
  // must refuse with their own codes.
  EXPECT_EQ(sec_log_info_load(), SEC_LOG_ERR_NO_READ);
  EXPECT_EQ(sec_log_info_check(), SEC_LOG_ERR_NO_WRITE);
}

}  // namespace
