// MDIO access: the retrying read, paged and extended registers, and what a
// missing or failing bus service does.
#include "tests/phy/phy_fixture.h"

namespace phy_test {
namespace {

TEST_F(PhyTest, RetryReadsAgainOnceAfterAMillisecond) {
  fit(sim::PhyChip::kRtl8211);
  uint32_t v = 0;
  EXPECT_EQ(mdio_read_retry(kBus, kAddr, 2, &v), 0);
  EXPECT_EQ(v, 0x1Cu);
  EXPECT_EQ(delays(), 0u);

  // One failed transfer, then an answer.
  board().fail(BS_GROUP_MDIO, BS_MDIO_READ, 4, 0, 1);
  EXPECT_EQ(mdio_read_retry(kBus, kAddr, 3, &v), 0);
  EXPECT_EQ(v, 0xC916u);
  EXPECT_EQ(delays(), 1u);
  EXPECT_EQ(board().calls(BS_GROUP_SYS, BS_SYS_DELAY_US)[0].args[0], 1000u);
  EXPECT_EQ(log(), (Lines{"[ERROR] mdio read fail.[4]\n\r"}));

  // No PHY at the address: 0xFFFF twice.
  clear();
  EXPECT_EQ(mdio_read_retry(kBus, 9, 2, &v), -1);
  EXPECT_EQ(v, 0xFFFFu);
  EXPECT_EQ(log(), (Lines{"[ERROR] Mdio read 0x2 failed.\r\n"}));
}

TEST_F(PhyTest, MissingServiceFailsWithoutItsLine) {
  board().remove_group(BS_GROUP_MDIO);
  uint32_t v = 7;
  EXPECT_EQ(mdio_read(kBus, kAddr, 1, &v), -1);
  EXPECT_EQ(mdio_write(kBus, kAddr, 1, 0), -1);
  EXPECT_EQ(v, 7u);
  EXPECT_TRUE(log().empty());
  EXPECT_EQ(mdio_write_reg(kBus, kAddr, 0x1f, 0), -1);
  EXPECT_EQ(log(), (Lines{"[ERROR] Mdio write 0x1f failed.\r\n"}));
}

TEST_F(PhyTest, PagedAccessSelectsThePageEveryTime) {
  fit(sim::PhyChip::kMvl1512);
  phy().poke(0, 22, 0x0300);  // high bits of the page register are kept
  uint32_t v = 0;
  EXPECT_EQ(phy_page_write(kBus, kAddr, 3, 16, 0x101E), 0);
  EXPECT_EQ(phy_page_read(kBus, kAddr, 3, 16, &v), 0);
  EXPECT_EQ(v, 0x101Eu);
  EXPECT_EQ(trace(), (Lines{"r 16 300", "w 16 303", "w 10 101e", "r 16 303", "w 16 303", "r 10 101e"}));
  EXPECT_EQ(phy().peek(3, 16), 0x101E);
  EXPECT_EQ(phy().peek(0, 16), 0);
}

TEST_F(PhyTest, PagedAccessFailures) {
  fit(sim::PhyChip::kMvl1512);
  uint32_t v = 0;
  board().fail(BS_GROUP_MDIO, BS_MDIO_READ, 6, 0, 1);
  EXPECT_EQ(phy_page_read(kBus, kAddr, 2, 5, &v), 6);
  board().fail(BS_GROUP_MDIO, BS_MDIO_READ, 7, 1, 1);
  EXPECT_EQ(phy_page_read(kBus, kAddr, 2, 5, &v), 7);
  board().fail(BS_GROUP_MDIO, BS_MDIO_WRITE, 8, 0, 1);
  EXPECT_EQ(phy_page_write(kBus, kAddr, 2, 5, 9), 8);
  board().fail(BS_GROUP_MDIO, BS_MDIO_WRITE, 9, 1, 1);
  EXPECT_EQ(phy_page_write(kBus, kAddr, 2, 5, 9), 9);
  EXPECT_EQ(log(), (Lines{"[ERROR] mdio read fail.[6]\n\r", "[ERROR] Read phy page addr failed, ret 0x6\r\n",
                          "[ERROR] Phy read select page 2 failed, ret 0x6\r\n", "[ERROR] mdio read fail.[7]\n\r",
                          "[ERROR] Phy read page 2 reg 5 failed, ret 0x7\r\n", "[ERROR] mdio write fail.[8]\n\r",
                          "[ERROR] Phy write select page 2 failed, ret 0x8\r\n", "[ERROR] mdio write fail.[9]\n\r",
                          "[ERROR] Phy write page 2 reg 5 value 9 failed, ret 0x9\r\n"}));
}

TEST_F(PhyTest, ExtendedRegistersAndTheUtpSpace) {
  fit(sim::PhyChip::kYt8521);
  phy().ext[0xA000] = 0x0003;  // fiber space selected
  phy().poke(1, 4, 0x0BAD);    // the fiber bank's register 4
  uint32_t v = 0;
  EXPECT_EQ(yt8521_read(kBus, kAddr, 4, &v), 0);
  EXPECT_EQ(v, 0x1E1u);  // the UTP register
  EXPECT_EQ(phy().ext[0xA000], 0x0001);
  // Once in the UTP space nothing more is written.
  EXPECT_EQ(yt8521_write(kBus, kAddr, 4, 0x1E0), 0);
  EXPECT_EQ(trace(),
            (Lines{"w 1e a000", "r 1f 3", "w 1e a000", "w 1f 1", "r 4 1e1", "w 1e a000", "r 1f 1", "w 4 1e0"}));
  EXPECT_EQ(mdio_ext_write(kBus, kAddr, 0x27, 0x8000), 0);
  EXPECT_EQ(mdio_ext_read(kBus, kAddr, 0x27, &v), 0);
  EXPECT_EQ(v, 0x8000u);

  // A failing address write ends an extended access.
  clear();
  board().fail(BS_GROUP_MDIO, BS_MDIO_WRITE, 3, 0, 1);
  EXPECT_EQ(mdio_ext_write(kBus, kAddr, 0x27, 1), 3);
  EXPECT_TRUE(trace().empty());
  // A failed read presets all ones.
  board().fail(BS_GROUP_MDIO, BS_MDIO_READ, 5);
  EXPECT_EQ(yt8521_read(kBus, kAddr, 0, &v), 5);
  EXPECT_EQ(v, 0xFFFFFFFFu);
}

}  // namespace
}  // namespace phy_test
