// The checked NOR and NAND wrappers.
#include <cstring>

#include "loader/storage/flash.h"
#include "tests/storage/storage_fixture.h"

namespace {

class FlashTest : public StorageBoardTest {};

TEST_F(FlashTest, NoBufferOrZeroLengthCallsNothing) {
  uint8_t buf[4] = {};
  // The NOR wrappers return int and mtd_read an unsigned value, hence the cast here and not below.
  EXPECT_EQ(nor_read(buf, 0, 0), static_cast<int>(FLASH_ERR_NO_BUFFER));
  EXPECT_EQ(nor_read(nullptr, 0, 4), static_cast<int>(FLASH_ERR_NO_BUFFER));
  EXPECT_EQ(nor_write(0, buf, 0), static_cast<int>(FLASH_ERR_NO_BUFFER));
  EXPECT_EQ(nor_write(0, nullptr, 4), static_cast<int>(FLASH_ERR_NO_BUFFER));
  EXPECT_EQ(mtd_read(buf, 0, 4, 0), FLASH_ERR_NO_BUFFER);
  EXPECT_EQ(mtd_read(nullptr, 0, 4, 4), FLASH_ERR_NO_BUFFER);
  EXPECT_TRUE(board.calls().empty() || (board.call_count(BS_GROUP_NOR_FLASH, BS_NOR_FLASH_READ) == 0 &&
                                        board.call_count(BS_GROUP_NOR_FLASH, BS_NOR_FLASH_WRITE) == 0 &&
                                        board.call_count(BS_GROUP_NAND_FLASH, BS_NAND_FLASH_READ) == 0));
  // mtd_read logs its arguments even for a call it refuses. This line stems from the zero-length
  // call: offset 0, border 4, length 0.
  EXPECT_TRUE(logged("mtd read offset: 0x0 border_offset: 0x4 length: 0x0\r\n"));
}

TEST_F(FlashTest, ReadWriteRoundTripOnDeviceZero) {
  const uint8_t data[5] = {1, 2, 3, 4, 5};
  ASSERT_EQ(nor_write(0x1000, data, 5), 0);
  uint8_t back[5] = {};
  ASSERT_EQ(nor_read(back, 0x1000, 5), 0);
  EXPECT_EQ(0, std::memcmp(back, data, 5));
  const auto writes = board.calls(BS_GROUP_NOR_FLASH, BS_NOR_FLASH_WRITE);
  ASSERT_EQ(writes.size(), 1u);
  // Argument 0 of the write service is the device number.
  EXPECT_EQ(writes[0].args[0], 0u);
  EXPECT_TRUE(logged("Save data to norflash\r\n"));
  EXPECT_TRUE(logged("Offset:0x1000, size:0x5\r\n"));

  // The byte is planted in the simulated image, and mtd_read then fetches it with a border of
  // 0x100, well beyond offset 0x20.
  board.nand().image.bytes[0x20] = 0xAB;
  uint8_t nand = 0;
  ASSERT_EQ(mtd_read(&nand, 0x20, 0x100, 1), 0u);
  EXPECT_EQ(nand, 0xAB);
}

TEST_F(FlashTest, ServiceFailuresAreLoggedAndReturned) {
  uint8_t buf[4] = {};
  // Three different codes, so that a result passed on from the wrong service would show.
  board.fail(BS_GROUP_NOR_FLASH, BS_NOR_FLASH_READ, 9);
  board.fail(BS_GROUP_NOR_FLASH, BS_NOR_FLASH_WRITE, 10);
  board.fail(BS_GROUP_NAND_FLASH, BS_NAND_FLASH_READ, 11);
  EXPECT_EQ(nor_read(buf, 0, 4), 9);
  EXPECT_EQ(nor_write(0, buf, 4), 10);
  EXPECT_EQ(mtd_read(buf, 0, 4, 4), 11u);
  EXPECT_TRUE(logged("[ERROR] Nor read fail.[9]\r\n"));
  EXPECT_TRUE(logged("[ERROR] Nor write fail.[10]\r\n"));
  EXPECT_TRUE(logged("[ERROR] Nand read fail.[11]\n\r"));
}

TEST_F(FlashTest, MissingServices) {
  uint8_t buf[4] = {};
  // The services are gone altogether, rather than present and failing, so the wrappers have to
  // notice this before they call.
  board.remove_group(BS_GROUP_NOR_FLASH);
  board.remove_group(BS_GROUP_NAND_FLASH);
  EXPECT_EQ(nor_read(buf, 0, 4), -1);
  EXPECT_TRUE(logged("[ERROR] nor_flash.read is NULL.\r\n"));
  // Drops the read's log line, so that the empty log below shows that nor_write, unlike nor_read,
  // reports a missing service by its result alone.
  board.clear_captures();
  EXPECT_EQ(nor_write(0, buf, 4), -1);
  EXPECT_TRUE(board.log_texts().empty());
  // This is -1 seen as an unsigned 32-bit value.
  EXPECT_EQ(mtd_read(buf, 0, 4, 4), 0xFFFFFFFFu);
}

}  // namespace
