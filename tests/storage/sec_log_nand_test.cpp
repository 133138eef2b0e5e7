// The secure log with NAND media: RAM copies read at start-up that take this
// boot's records; NAND flash itself is never written.
#include "tests/storage/sec_log_fixture.h"

namespace {

constexpr uint64_t kNand0 = 0x00000;
constexpr uint64_t kNand1 = 0x40000;
constexpr uint64_t kAreaSize = 0x40000;  // 256 KiB: header, 2046 records and 128 spare bytes

// Tests that call expect_no_flash_writes must fill nand_before after placing their headers and
// before sec_log_init.
class SecLogNandTest : public SecLogTest {
 protected:
  void configure_nand(uint64_t area_size = kAreaSize) {
    board.pcf().arrays["sb_log_area_addr"] = {kNand0, kNand1};
    board.pcf().numbers["sb_log_media_type"] = 1;
    board.pcf().numbers["sb_log_area_size"] = area_size;
    board.pcf().numbers["sb_log_nand_all_size"] = 0x40000;
  }
  void put_nand_header(uint64_t offset, const SlogHeader &h) {
    const auto b = header_bytes(h);
    std::memcpy(board.nand().image.bytes.data() + offset, b.data(), b.size());
  }
  // NOR is checked by counting write calls, NAND by comparing the whole image, which would show a
  // change made by any route.
  void expect_no_flash_writes() {
    EXPECT_EQ(board.call_count(BS_GROUP_NOR_FLASH, BS_NOR_FLASH_WRITE), 0u);
    EXPECT_EQ(board.nand().image.bytes, nand_before);
  }
  std::vector<uint8_t> nand_before;
};

TEST_F(SecLogNandTest, RecordsGoToTheRamCopiesOnly) {
  configure_nand();
  // Different counts show that each area continues at its own next slot, 2 and 4.
  put_nand_header(kNand0, {SEC_LOG_MAGIC, 0, 2});
  put_nand_header(kNand1, {SEC_LOG_MAGIC, 0, 4});
  nand_before = board.nand().image.bytes;
  ASSERT_EQ(sec_log_init(), 0);
  const auto reads = board.calls(BS_GROUP_NAND_FLASH, BS_NAND_FLASH_READ);
  ASSERT_EQ(reads.size(), 2u);
  // The arguments are offset, border, buffer and length. The buffer address can't be predicted, so
  // it is compared with itself.
  EXPECT_EQ(reads[0].args, (std::vector<uint64_t>{kNand0, kNand0 + 0x40000, reads[0].args[2], kAreaSize}));
  EXPECT_EQ(reads[1].args[0], kNand1);
  EXPECT_EQ(reads[1].args[1], kNand1 + 0x40000);

  sec_log_add(0, "measured\r\n");
  EXPECT_EQ(ram_header(0).count, 3u);
  EXPECT_EQ(ram_header(1).count, 5u);
  // A count of 2 means that slots 0 and 1 are taken, so the record goes to slot 2 and the count
  // becomes 3.
  EXPECT_EQ(ram_record(0, 2).text, "[0] measured\r\n");
  EXPECT_EQ(ram_record(1, 4).text, "[0] measured\r\n");
  EXPECT_EQ(ram_record(1, 4).crc, crc16_ref("[0] measured\r\n"));
  expect_no_flash_writes();
}

TEST_F(SecLogNandTest, UnreadableArea0IsSkipped) {
  configure_nand();
  put_nand_header(kNand0, {SEC_LOG_MAGIC, 0, 2});
  put_nand_header(kNand1, {SEC_LOG_MAGIC, 0, 4});
  // The failing range covers the start of area 0 only, so area 1 still loads.
  board.nand().fail_reads_in(kNand0, 0x100, 5);
  nand_before = board.nand().image.bytes;
  ASSERT_EQ(sec_log_init(), 0);
  EXPECT_TRUE(on_console("Can not read slog area0\r\n"));
  // One readable area is enough: the log isn't cleared, and area 1 keeps its 4 records.
  EXPECT_FALSE(logged("Log area need clear\r\n"));
  EXPECT_EQ(ram_header(0).magic, 0u);
  sec_log_add(0, "one\r\n");
  // The skipped area takes no record, so its count stays 0 while area 1 moves on to 5.
  EXPECT_EQ(ram_header(0).count, 0u);
  EXPECT_EQ(ram_header(1).count, 5u);
  EXPECT_EQ(ram_record(1, 4).text, "[0] one\r\n");
  for (const auto &line : board.log_texts()) {
    // The failed read itself may log an error. Any other error line would mean that later steps
    // still tried to use area 0.
    if (line.rfind("[ERROR] Nand read fail", 0) == 0) continue;
    EXPECT_EQ(line.find("[ERROR]"), std::string::npos) << line;
  }
  expect_no_flash_writes();
}

TEST_F(SecLogNandTest, BothAreasUnreadableAreClearedInMemory) {
  configure_nand();
  // The range 0 to 0x80000 spans both areas.
  board.nand().fail_reads_in(0, 0x80000, 5);
  nand_before = board.nand().image.bytes;
  ASSERT_EQ(sec_log_init(), 0);
  EXPECT_TRUE(on_console("Can not read slog area0\r\n"));
  EXPECT_TRUE(on_console("Can not read slog area1\r\n"));
  EXPECT_TRUE(logged("Log area need clear\r\n"));
  sec_log_add(0, "both\r\n");
  // Clearing gave both copies a fresh header in RAM, so this first record lands in slot 0 and the
  // count is 1.
  EXPECT_EQ(ram_header(0).count, 1u);
  EXPECT_EQ(ram_header(1).count, 1u);
  EXPECT_EQ(ram_record(0, 0).text, "[0] both\r\n");
  expect_no_flash_writes();
}

// Every slot of a full area lies inside its RAM copy (run under ASan).
TEST_F(SecLogNandTest, LastSlotStaysInsideTheCopy) {
  // The smallest accepted size, 0x3ff80, is the header plus 2046 records. The last slot, 2045,
  // starts at 128 + 128 * 2045 = 0x3ff00 and ends exactly at the end of the copy.
  configure_nand(SEC_LOG_AREA_SPAN);
  put_nand_header(kNand0, {SEC_LOG_MAGIC, 0, 2045});
  put_nand_header(kNand1, {SEC_LOG_MAGIC, 0, 2045});
  ASSERT_EQ(sec_log_init(), 0);
  sec_log_add(0, "last\r\n");
  EXPECT_EQ(ram_record(0, 2045).text, "[0] last\r\n");
  // The count is now 2046 and no slot is left, so the record is skipped with a message.
  sec_log_add(0, "no room\r\n");
  EXPECT_TRUE(logged("Sec log buf full, skip add\r\n"));
}

TEST_F(SecLogNandTest, AreaSmallerThanTheLogIsRefused) {
  configure_nand(SEC_LOG_AREA_SPAN - 1);
  EXPECT_EQ(sec_log_init(), -1);
  EXPECT_TRUE(logged("[ERROR] Slog area size 0x3ff7f is smaller than 0x3ff80\r\n"));
  // The size is judged before anything is allocated or read.
  EXPECT_EQ(board.heap_stats().allocations, 0u);
  EXPECT_EQ(board.call_count(BS_GROUP_NAND_FLASH, BS_NAND_FLASH_READ), 0u);
  // With the secure log off, the message still reaches the ordinary log.
  sec_log_add(0, "off\r\n");
  EXPECT_TRUE(logged("off\r\n"));
}

struct NandSetupFailureCase {
  const char *name;
  void (*arrange)(sim::SimBoard &);
  const char *line;
};

void PrintTo(const NandSetupFailureCase &c, std::ostream *os) {
  *os << c.name;
}

// The allocation number picks the copy that fails. In the SecondCopy case the first copy already
// exists and has to be freed, which the live block count checks.
const NandSetupFailureCase kSetupFailures[] = {
    {"AreaSizeAbsent", [](sim::SimBoard &b) { b.pcf().numbers.erase("sb_log_area_size"); },
     "[ERROR] Get slog size failed\r\n"},
    {"FirstCopy", [](sim::SimBoard &b) { b.heap().fail_allocation(1); }, "[ERROR] Slog malloc0 failed.\r\n"},
    {"SecondCopy", [](sim::SimBoard &b) { b.heap().fail_allocation(2); }, "[ERROR] Slog malloc1 failed.\r\n"},
};

class SecLogNandSetupFailures : public SecLogNandTest, public ::testing::WithParamInterface<NandSetupFailureCase> {};

TEST_P(SecLogNandSetupFailures, StepFailsAndLeavesNoBlocks) {
  configure_nand();
  GetParam().arrange(board);
  EXPECT_EQ(sec_log_init(), -1);
  EXPECT_TRUE(logged(GetParam().line));
  EXPECT_EQ(board.heap_stats().live_blocks, 0u);
}

INSTANTIATE_TEST_SUITE_P(Nand, SecLogNandSetupFailures, ::testing::ValuesIn(kSetupFailures),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(SecLogNandTest, MissingPartSizeReadsJustTheArea) {
  configure_nand();
  board.pcf().numbers.erase("sb_log_nand_all_size");
  ASSERT_EQ(sec_log_init(), 0);
  EXPECT_TRUE(logged("[ERROR] Get slog nand part size failed\r\n"));
  const auto reads = board.calls(BS_GROUP_NAND_FLASH, BS_NAND_FLASH_READ);
  ASSERT_EQ(reads.size(), 2u);
  // Without the part size, the border falls back to the area's offset plus the area size, 0x80000
  // for area 1.
  EXPECT_EQ(reads[1].args[1], kNand1 + kAreaSize);
}

}  // namespace

namespace {

TEST_F(SecLogNandTest, SecondInitReusesTheRamCopies) {
  configure_nand();
  put_nand_header(kNand0, {SEC_LOG_MAGIC, 0, 2});
  put_nand_header(kNand1, {SEC_LOG_MAGIC, 0, 4});
  ASSERT_EQ(sec_log_init(), 0);
  // live_blocks counts what is held now, allocations what was ever requested. Comparing both rules
  // out a second init that frees the copies and allocates them anew.
  const sim::HeapStats first = board.heap_stats();
  EXPECT_EQ(first.live_blocks, 2u);
  ASSERT_EQ(sec_log_init(), 0);
  EXPECT_TRUE(logged("Sec log is already inited\r\n"));
  EXPECT_EQ(board.heap_stats().live_blocks, 2u);
  EXPECT_EQ(board.heap_stats().allocations, first.allocations);
  sec_log_add(0, "again\r\n");
  // The first record after the repeated init goes to slot 2, so the loaded count of 2 was kept.
  EXPECT_EQ(ram_record(0, 2).text, "[0] again\r\n");

  // Another area size: new copies, the old ones freed.
  configure_nand(2 * kAreaSize);
  ASSERT_EQ(sec_log_init(), 0);
  EXPECT_EQ(board.heap_stats().live_blocks, 2u);
  // Two copies of 2 * kAreaSize each. Old copies still held would raise both this sum and the
  // block count.
  EXPECT_EQ(board.heap_stats().live_bytes, 4 * kAreaSize);
  // NOR media afterwards: the copies go.
  board.pcf().numbers["sb_log_media_type"] = 0;
  (void)sec_log_init();
  // The result of the switch to NOR isn't checked, only that both copies are released, each of
  // them exactly once.
  EXPECT_EQ(board.heap_stats().live_blocks, 0u);
  EXPECT_EQ(board.heap_stats().bad_frees, 0u);
}

}  // namespace
