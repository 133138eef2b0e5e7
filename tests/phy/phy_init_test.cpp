// The bring-up: which port, the MDIO set-up, the reset pulse, the
// identifier and the driver row's operations in order.
#include "tests/phy/phy_fixture.h"

namespace phy_test {
namespace {

// Drives phy_init on the simulated board and judges it by return code, log lines and recorded
// calls. A test fits a PHY model, names its bus and address through port(), runs the bring-up and
// compares lines() with the expected text. The configuration stays set and the captures grow until
// they are cleared, so a test that brings the PHY up twice calls clear() in between. What a
// successful run found is left in g_phy_dev.
class PhyInitTest : public PhyTest {
 protected:
  void port(uint32_t i, uint64_t bus, uint64_t addr) {
    board().pcf().numbers["mac" + std::to_string(i) + ".mdio_bus"] = bus;
    board().pcf().numbers["mac" + std::to_string(i) + ".phy_addr"] = addr;
  }
  // The bring-up's lines without the configuration misses.
  Lines lines() {
    Lines out;
    for (const auto &l : log()) {
      // With position 0, rfind matches at the start of the line only. Lookups of absent keys log
      // such lines, and they would swamp the texts compared here.
      if (l.rfind("Can not get", 0) != 0) out.push_back(l);
    }
    return out;
  }
};

TEST_F(PhyInitTest, IdentifiersPickTheirRows) {
  struct Case {
    uint32_t reg2, reg3;
    std::optional<uint32_t> row_id;
  };
  // Register 2 supplies the upper 16 bits and register 3 the lower: 0x001C and 0xC916 join to
  // 0x001CC916, and without the last hex digit the row id is 0x1CC91.
  const Case cases[] = {
      {0x001C, 0xC916, 0x1CC91},      {0x001C, 0xC91F, 0x1CC91},  // the revision nibble is dropped
      {0x0141, 0x0DD1, 0x1410DD},     {0x0000, 0x011A, 0x11},
      {0xFFFF, 0xFFFF, std::nullopt}, {0x0000, 0x0000, std::nullopt},
  };
  for (const Case &c : cases) {
    const PhyDriver *row = phy_driver_find(phy_id_of(c.reg2, c.reg3));
    EXPECT_EQ(row == nullptr ? std::nullopt : std::optional<uint32_t>(row->id), c.row_id) << c.reg2 << " " << c.reg3;
  }
  EXPECT_EQ(phy_id_of(0xFFFF, 0xFFFFFFFF), 0x0FFFFFFFu);  // computed in 32 bits
}

TEST_F(PhyInitTest, NoPortConfigured) {
  board().pcf().numbers["mac0.mdio_bus"] = 0;  // the bus alone does not count
  EXPECT_EQ(phy_init(), 0);
  EXPECT_EQ(lines(), (Lines{"Begin init phy\r\n", "Can not read phy config, no need to init\r\n"}));
  EXPECT_EQ(board().call_count(BS_GROUP_MDIO, BS_MDIO_INIT), 0u);
  EXPECT_EQ(board().call_count(BS_GROUP_PCF, BS_PCF_GET_NUM), 32u);
}

TEST_F(PhyInitTest, FirstPortWithBothKeysIsBroughtUp) {
  fit(sim::PhyChip::kRtl8211);
  // Port 0 has a bus but no address and port 2 an address but no bus, so port 3 is the first
  // complete one. Port 4 is complete too, but the search has ended by then.
  board().pcf().numbers["mac0.mdio_bus"] = 0;
  board().pcf().numbers["mac2.phy_addr"] = 0;
  port(3, kBus, kAddr);
  port(4, 5, 5);
  sim::mdio_model().mac_interface[3] = 7;
  EXPECT_EQ(phy_init(), 0);
  EXPECT_EQ(lines(), (Lines{"Begin init phy\r\n", "phy reset gpio is not config.\r\n", "PHY link is up.\r\n",
                            "Init phy success\r\n"}));
  EXPECT_EQ(board().calls(BS_GROUP_NET, BS_NET_GET_MAC_INTERFACE).at(0).args.at(0), 3u);
  EXPECT_EQ(board().calls(BS_GROUP_MDIO, BS_MDIO_INIT).at(0).args, (std::vector<uint64_t>{kBus, 0x100000}));
  EXPECT_EQ(g_phy_dev.interface, 7u);
  EXPECT_EQ(g_phy_dev.mdio_bus, kBus);
  EXPECT_EQ(g_phy_dev.phy_addr, kAddr);
  ASSERT_NE(g_phy_dev.driver, nullptr);
  EXPECT_EQ(g_phy_dev.driver->id, 0x1CC91u);
}

TEST_F(PhyInitTest, ResetPulse) {
  fit(sim::PhyChip::kRtl8211);
  port(0, kBus, kAddr);
  board().pcf().arrays["phyreset_gpio"] = {1, 5};
  EXPECT_EQ(phy_init(), 0);
  // The pair means controller 1, pin 5. The pin goes low, stays there for 100000 us, goes high,
  // and a second wait of the same length follows. The time stamp of the last pin access, checked
  // below, places the rising edge between the two waits.
  EXPECT_EQ(sim::gpio_model().writes_to(1, 5), (std::vector<uint32_t>{0, 1}));
  auto delays = board().calls(BS_GROUP_SYS, BS_SYS_DELAY_US);
  ASSERT_GE(delays.size(), 2u);
  EXPECT_EQ(delays[0].args[0], 100000u);
  EXPECT_EQ(delays[1].args[0], 100000u);
  // Both waits come before the first register read.
  EXPECT_EQ(sim::gpio_model().trace.back().time_us, 100000u);

  clear();
  // clear() leaves the GPIO trace alone. A list of one number counts as no reset pin, and the
  // bring-up carries on without a pulse.
  sim::gpio_model().trace.clear();
  board().pcf().arrays["phyreset_gpio"] = {5};
  EXPECT_EQ(phy_init(), 0);
  EXPECT_TRUE(sim::gpio_model().trace.empty());
  EXPECT_EQ(lines().at(1), "phy reset gpio is not config.\r\n");
}

TEST_F(PhyInitTest, MdioSetUpFailures) {
  port(0, kBus, kAddr);
  board().fail(BS_GROUP_MDIO, BS_MDIO_INIT, 3);
  EXPECT_EQ(phy_init(), 3);
  EXPECT_EQ(lines(), (Lines{"Begin init phy\r\n", "[ERROR] mdio int fail.[3]\n\r", "[ERROR] Failed to init mdio.\r\n",
                            "Failed to init phy, ret is 3\r\n"}));
  clear();
  // An absent operation gives -1 without the line that quotes a code, since there was no call to
  // return one.
  board().remove_op(BS_GROUP_MDIO, BS_MDIO_INIT);
  EXPECT_EQ(phy_init(), -1);
  EXPECT_EQ(lines(),
            (Lines{"Begin init phy\r\n", "[ERROR] Failed to init mdio.\r\n", "Failed to init phy, ret is -1\r\n"}));
  EXPECT_EQ(board().call_count(BS_GROUP_MDIO, BS_MDIO_READ), 0u);
}

TEST_F(PhyInitTest, InterfaceFailureGoesOn) {
  fit(sim::PhyChip::kRtl8211);
  port(0, kBus, kAddr);
  board().fail(BS_GROUP_NET, BS_NET_GET_MAC_INTERFACE, 2);
  EXPECT_EQ(phy_init(), 0);
  EXPECT_EQ(lines().at(1), "[ERROR] get mac interface fail.[2]\r\n");
}

TEST_F(PhyInitTest, SilentAddressMatchesNoRow) {
  sim::mdio_model().initialised.insert(kBus);
  port(0, kBus, 9);
  // Failed reads count as all ones in the identifier, so the lookup still runs, with 0xfffffff,
  // and it is the missing row that ends the bring-up, not the failed read.
  EXPECT_EQ(phy_init(), -1);
  EXPECT_EQ(lines(),
            (Lines{"Begin init phy\r\n", "phy reset gpio is not config.\r\n", "[ERROR] Mdio read 0x2 failed.\r\n",
                   "[ERROR] Mdio read 0x3 failed.\r\n", "[ERROR] Failed to get phy drv of phy_id: 0xfffffff.\r\n",
                   "[ERROR] Failed to get phy drv.\r\n", "[ERROR] Failed to init phy.\r\n",
                   "Failed to init phy, ret is -1\r\n"}));
}

TEST_F(PhyInitTest, FirstFailingOperationEndsTheBringUp) {
  // 88E1512 without link: the start fails, and its register list is not applied.
  fit(sim::PhyChip::kMvl1512).link_after_reads.reset();
  port(0, kBus, kAddr);
  board().pcf().arrays["mvl1512_para"] = {2, 16, 0x55};
  EXPECT_EQ(phy_init(), -1);
  EXPECT_EQ(lines(), (Lines{"Begin init phy\r\n", "phy reset gpio is not config.\r\n", "PHY link is down\r\n",
                            "[ERROR] Failed to start phy.\r\n", "[ERROR] Failed to init phy.\r\n",
                            "Failed to init phy, ret is -1\r\n"}));
  EXPECT_EQ(phy().peek(2, 16), 0);
  EXPECT_EQ(board().call_count(BS_GROUP_PCF, BS_PCF_GET_ARRAY), 1u);  // phyreset_gpio only

  // YT8521 with a list of 5: the last operation fails.
  clear();
  // fit() puts a new model at the same address, so the port set at the top still applies.
  fit(sim::PhyChip::kYt8521);
  board().pcf().arrays["yt8521_para"] = {1, 2, 3, 4, 5};
  EXPECT_EQ(phy_init(), -1);
  Lines l = lines();
  EXPECT_EQ(Lines(l.end() - 4, l.end()),
            (Lines{"[ERROR] phy_para config not in pairs, num(5)\r\n", "[ERROR] Failed to para_modify phy.\r\n",
                   "[ERROR] Failed to init phy.\r\n", "Failed to init phy, ret is -1\r\n"}));

  // RTL8211 whose reset never clears.
  clear();
  fit(sim::PhyChip::kRtl8211).reset_reads.reset();
  EXPECT_EQ(phy_init(), -1);
  l = lines();
  EXPECT_EQ(Lines(l.end() - 3, l.end()),
            (Lines{"[ERROR] Failed to soft reset phy.\r\n", "[ERROR] Failed to init phy.\r\n",
                   "Failed to init phy, ret is -1\r\n"}));
}

}  // namespace
}  // namespace phy_test
