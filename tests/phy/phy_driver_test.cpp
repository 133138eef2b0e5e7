// Each driver's register sequence on its simulated chip, against the
// sequences the chips are driven with: soft reset, configuration, link wait
// and the configured register list.
#include "tests/phy/phy_fixture.h"

namespace phy_test {
namespace {

// The YT8521's check of its register space before every plain access.
const Lines kUtp = {"w 1e a000", "r 1f 0"};
// An 88E1512 page selection: the page register read, then written.
Lines page(uint32_t from, uint32_t to) {
  // Room for the prefix, up to eight hex digits and the NUL. Register numbers in a trace are
  // hexadecimal, so 16 here is register 22.
  char r[16], w[16];
  std::snprintf(r, sizeof r, "r 16 %x", from);
  std::snprintf(w, sizeof w, "w 16 %x", to);
  return {r, w};
}

TEST_F(PhyTest, Rtl8211Sequences) {
  fit(sim::PhyChip::kRtl8211);
  EXPECT_EQ(rtl8211_soft_reset(kBus, kAddr), 0);
  // Bit 15 is set on top of the value read (0x1140 becomes 0x9140), and register 0 is then polled
  // until the chip clears the bit, here on the second read.
  EXPECT_EQ(trace(), (Lines{"r 0 1140", "w 0 9140", "r 0 9140", "r 0 1140"}));

  clear();
  // Interface type 2 adds one step: bit 8 of register 0x11 on page 0xd08 is set by a read and a
  // write. Both pages are left by writing 0 to 0x1f, so later plain accesses reach page 0.
  EXPECT_EQ(rtl8211_config(kBus, kAddr, 2), 0);
  EXPECT_EQ(trace(),
            (Lines{"w 0 8000", "w 1f d08", "r 11 0", "w 11 100", "w 1f 0", "w 1f d04", "w 10 617f", "w 1f 0"}));
  EXPECT_EQ(phy().peek(0xD08, 17), 0x100);
  EXPECT_EQ(phy().peek(0xD04, 16), 0x617F);

  // Other interface types leave page 0xd08 alone.
  fit(sim::PhyChip::kRtl8211);
  clear();
  EXPECT_EQ(rtl8211_config(kBus, kAddr, 0), 0);
  EXPECT_EQ(trace(), (Lines{"w 0 8000", "w 1f d04", "w 10 617f", "w 1f 0"}));

  fit(sim::PhyChip::kRtl8211);
  clear();
  EXPECT_EQ(rtl8211_start(kBus, kAddr), 0);
  // 0x792d has the link, ability and completion bits (2, 3 and 5) set. The restart adds bit 9 to
  // register 0: 0x1140 becomes 0x1340. The reads that follow wait for completion and then report
  // the link.
  EXPECT_EQ(trace(), (Lines{"w 1f 0", "r 1 792d", "r 0 1140", "w 0 1340", "r 1 792d", "r 1 792d", "w 1f 1", "r 1 792d",
                            "w 1f a43", "w 1f 0"}));
  EXPECT_EQ(log(), (Lines{"PHY link is up.\r\n"}));

  // Triples of page, register and value. Each one selects its page first, and a last write returns
  // to page 0, so the second "w 1f 0" belongs to the second triple and the third closes the list.
  board().pcf().arrays["rtl8211_para"] = {0xD08, 17, 9, 0, 4, 0x1E1};
  clear();
  EXPECT_EQ(rtl8211_para_modify(kBus, kAddr), 0);
  EXPECT_EQ(trace(), (Lines{"w 1f d08", "w 11 9", "w 1f 0", "w 4 1e1", "w 1f 0"}));
}

TEST_F(PhyTest, Rtl8211LinkWait) {
  // Without auto-negotiation ability: no restart, straight to the link report.
  fit(sim::PhyChip::kRtl8211).an_ability = false;
  // An emptied counter means that the event does not happen at all: the link stays down however
  // often it is read.
  phy().link_after_reads.reset();
  EXPECT_EQ(rtl8211_start(kBus, kAddr), 0);
  EXPECT_EQ(trace(), (Lines{"w 1f 0", "r 1 7921", "w 1f 1", "r 1 7921", "w 1f a43", "w 1f 0"}));
  EXPECT_EQ(log(), (Lines{"PHY link is down.\r\n"}));

  // Link up but auto-negotiation never completes: 4000 polls, then a failure.
  fit(sim::PhyChip::kRtl8211).an_complete_after_reads.reset();
  clear();
  // The link being up is not enough here: completion that fails to arrive turns the start into a
  // failure, with one delay per poll.
  EXPECT_EQ(rtl8211_start(kBus, kAddr), -1);
  EXPECT_EQ(delays(), 4000u);
  EXPECT_EQ(log(), (Lines{"[ERROR] Failed to restart auto negoation.\r\n"}));

  // Link down after the restart: no wait.
  fit(sim::PhyChip::kRtl8211).link_after_reads.reset();
  clear();
  // A link that is down is reported but is no error, unlike the timeout above.
  EXPECT_EQ(rtl8211_start(kBus, kAddr), 0);
  EXPECT_EQ(delays(), 0u);
  EXPECT_EQ(log(), (Lines{"PHY link is down.\r\n"}));
}

TEST_F(PhyTest, Yt8521Sequences) {
  fit(sim::PhyChip::kYt8521);
  // Four plain accesses, each preceded by the two-step check of the register space; the helper's
  // result is reused inside the configuration sequence below.
  const Lines reset = cat({kUtp, {"r 0 1140"}, kUtp, {"w 0 9140"}, kUtp, {"r 0 9140"}, kUtp, {"r 0 1140"}});
  EXPECT_EQ(yt8521_reset(kBus, kAddr), 0);
  EXPECT_EQ(trace(), reset);

  fit(sim::PhyChip::kYt8521);
  clear();
  EXPECT_EQ(yt8521_config(kBus, kAddr, 5), 0);
  // Four changes in order: bit 5 of register 0x14 is cleared and a soft reset follows; extended
  // register 0xa loses bit 10; register 4 is written back with the value read; register 0 gets bit
  // 15. Extended accesses put the address in 0x1e and the data in 0x1f, after the same space
  // check.
  EXPECT_EQ(trace(), cat({kUtp,
                          {"r 14 20"},
                          kUtp,
                          {"w 14 0"},
                          reset,
                          kUtp,
                          {"w 1e a", "r 1f 400"},
                          kUtp,
                          {"w 1e a", "w 1f 0"},
                          kUtp,
                          {"r 4 1e1"},
                          kUtp,
                          {"w 4 1e1"},
                          kUtp,
                          {"r 0 1140"},
                          kUtp,
                          {"w 0 9140"}}));
  EXPECT_EQ(phy().ext[10], 0);
  EXPECT_TRUE(log().empty());

  clear();
  EXPECT_EQ(yt8521_start(kBus, kAddr), 0);
  // The start reads register 1 directly, without the space check that the other plain accesses
  // make.
  EXPECT_EQ(trace(), (Lines{"r 1 792d", "r 1 792d", "r 1 792d"}));
  EXPECT_EQ(log(), (Lines{"PHY link is up.\r\n"}));

  // Pairs of extended register and value, unlike the triples of the paged chips. Each value is
  // read back after it is written.
  board().pcf().arrays["yt8521_para"] = {0x27, 0x8000, 0x28, 1};
  clear();
  EXPECT_EQ(yt8521_para_modify(kBus, kAddr), 0);
  EXPECT_EQ(trace(), (Lines{"w 1e 27", "w 1f 8000", "w 1e 27", "r 1f 8000", "w 1e 28", "w 1f 1", "w 1e 28", "r 1f 1"}));
  EXPECT_EQ(phy().ext[0x27], 0x8000);
}

TEST_F(PhyTest, Yt8521LinkAndListFailures) {
  // Without bits 2 and 3 on the first read the start returns at once, silently.
  fit(sim::PhyChip::kYt8521).link_after_reads = 1;
  // 0x7929 has bit 3 but not bit 2, the link bit, so one read settles it.
  EXPECT_EQ(yt8521_start(kBus, kAddr), 0);
  EXPECT_EQ(trace(), (Lines{"r 1 7929"}));
  EXPECT_TRUE(log().empty());

  // Auto-negotiation that never completes ends the wait after 4000 polls; the result stays 0.
  fit(sim::PhyChip::kYt8521).an_complete_after_reads.reset();
  clear();
  EXPECT_EQ(yt8521_start(kBus, kAddr), 0);
  EXPECT_EQ(delays(), 4000u);
  EXPECT_EQ(log(), (Lines{"PHY link is up.\r\n"}));

  // A failed read-back is the only thing reported.
  board().pcf().arrays["yt8521_para"] = {0x27, 0x8000};
  // Fails the first read, which is the read-back: the write before it succeeded, and the function
  // still returns 0.
  board().fail(BS_GROUP_MDIO, BS_MDIO_READ, 2, 0, 1);
  clear();
  EXPECT_EQ(yt8521_para_modify(kBus, kAddr), 0);
  EXPECT_EQ(log(), (Lines{"[ERROR] mdio read fail.[2]\n\r", "[ERROR] failed to write phy 0x27 to 0x8000\r\n"}));
}

// Fails one bus access at a time and checks that the configuration stops there, passes the code on
// and logs the lines of that step. The skip counts follow from the order of accesses in
// Yt8521Sequences, so an added or moved access shifts the later ones.
TEST_F(PhyTest, Yt8521ConfigFailureLines) {
  struct Case {
    const char *name;
    bool write;     // which kind of access fails
    uint64_t skip;  // how many of that kind work first
    Lines tail;
  };
  // Every plain access checks 0xa000 first (one write and one read more), and
  // the soft reset takes 8 writes and 10 reads before step 4.
  const Case cases[] = {
      {"read 20",
       false,
       1,
       {"[ERROR] mdio read fail.[26]\n\r", "[ERROR] disable auto downgrade, read 14, value:0xffffffff failed.\r\n",
        "[ERROR] disable auto downgrade failed [26]\n\r"}},
      {"write 20",
       true,
       2,
       {"[ERROR] mdio write fail.[26]\n\r", "[ERROR] disable auto downgrade, write 14 failed.\r\n",
        "[ERROR] disable auto downgrade failed [26]\n\r"}},
      {"read 10",
       false,
       11,
       {"[ERROR] mdio read fail.[26]\n\r", "[ERROR] fix 10bt fake link, read 0xa failed.\r\n",
        "[ERROR] fix 10bt fake link failed [26]\n\r"}},
      {"write 10",
       true,
       12,
       {"[ERROR] mdio write fail.[26]\n\r", "[ERROR] fix 10bt fake link, write 0xa failed.\r\n",
        "[ERROR] fix 10bt fake link failed [26]\n\r"}},
      {"read 4", false, 14, {"[ERROR] mdio read fail.[26]\n\r", "[ERROR] phy config, read 0x4 failed, [26]\n\r"}},
      {"write 4", true, 15, {"[ERROR] mdio write fail.[26]\n\r", "[ERROR] phy config, write 0x4 failed, [26]\n\r"}},
      {"read 0", false, 17, {"[ERROR] mdio read fail.[26]\n\r", "[ERROR] phy config, read 0x0 failed, [26]\n\r"}},
      // The last line shows its code in hexadecimal.
      {"write 0", true, 18, {"[ERROR] mdio write fail.[26]\n\r", "[ERROR] phy config, write 0x0 failed, [1a]\n\r"}},
  };
  for (const Case &c : cases) {
    fit(sim::PhyChip::kYt8521);
    board().clear_failures();
    clear();
    // The last argument limits the failure to one access, so that accesses after it would work
    // again if the code went on.
    board().fail(BS_GROUP_MDIO, c.write ? BS_MDIO_WRITE : BS_MDIO_READ, 26, c.skip, 1);
    EXPECT_EQ(yt8521_config(kBus, kAddr, 0), 26) << c.name;
    EXPECT_EQ(log(), c.tail) << c.name;
  }

  // A reset that never clears fails step 3 without a line of its own.
  fit(sim::PhyChip::kYt8521).reset_reads.reset();
  board().clear_failures();
  clear();
  EXPECT_EQ(yt8521_config(kBus, kAddr, 0), -1);
  EXPECT_EQ(log(), (Lines{"[ERROR] disable auto downgrade, phy reset failed [-1]\n\r",
                          "[ERROR] disable auto downgrade failed [-1]\n\r"}));
  // One delay per poll: the reset gives up after 500.
  EXPECT_EQ(delays(), 500u);
}

TEST_F(PhyTest, Mvl1512Sequences) {
  fit(sim::PhyChip::kMvl1512);
  EXPECT_EQ(mvl1512_soft_reset(kBus, kAddr), 0);
  // Each access selects its page anew, even when the chip is already on page 0, which doubles as
  // protection against a page left by an earlier step.
  EXPECT_EQ(
      trace(),
      cat({page(0, 0), {"r 0 1140"}, page(0, 0), {"w 0 9140"}, page(0, 0), {"r 0 9140"}, page(0, 0), {"r 0 1140"}}));
  EXPECT_EQ(delays(), 1u);
  // A single 2 ms pause: the first poll still sees bit 15 and the second finds it cleared.
  EXPECT_EQ(board().calls(BS_GROUP_SYS, BS_SYS_DELAY_US)[0].args[0], 2000u);

  fit(sim::PhyChip::kMvl1512);
  clear();
  EXPECT_EQ(mvl1512_config(kBus, kAddr, 9), 0);
  // On page 0x12, register 0x14 goes from 6 to 0x8001: bits 1 and 2 cleared, bits 0 and 15 set.
  // Register 4 gains bits 10 and 11 (0x1e1 becomes 0xde1), and page 3 register 0x10 gets a fixed
  // value. The soft reset comes last, after the other writes.
  EXPECT_EQ(trace(), cat({page(0, 0x12), {"r 14 6"},    page(0x12, 0x12), {"w 14 8001"}, page(0x12, 0), {"r 0 1140"},
                          page(0, 0),    {"w 0 1140"},  page(0, 0),       {"r 4 1e1"},   page(0, 0),    {"w 4 de1"},
                          page(0, 3),    {"w 10 101e"}, page(3, 0),       {"r 0 1140"},  page(0, 0),    {"w 0 9140"},
                          page(0, 0),    {"r 0 9140"},  page(0, 0),       {"r 0 1140"}}));

  clear();
  EXPECT_EQ(mvl1512_start(kBus, kAddr), 0);
  // The link is judged from register 0x11 with 0xc00, bits 10 and 11, and not from register 1 as
  // on the other two chips.
  EXPECT_EQ(trace(), cat({page(0, 0), {"r 11 c00"}}));
  EXPECT_EQ(log(), (Lines{"PHY link is up\r\n"}));

  board().pcf().arrays["mvl1512_para"] = {3, 16, 0x1177, 0, 4, 0x1E1};
  clear();
  EXPECT_EQ(mvl1512_para_modify(kBus, kAddr), 0);
  // No closing page write follows the list: the chip stays on the last triple's page, and the next
  // paged access selects its own.
  EXPECT_EQ(trace(), cat({page(0, 3), {"w 10 1177"}, page(3, 0), {"w 4 1e1"}}));
}

TEST_F(PhyTest, Mvl1512TimeoutsAndListFailure) {
  fit(sim::PhyChip::kMvl1512).reset_reads.reset();
  EXPECT_EQ(mvl1512_soft_reset(kBus, kAddr), -1);
  // The limit is 3000 polls here, against 4000 for the link wait below.
  EXPECT_EQ(delays(), 3000u);
  EXPECT_EQ(log(), (Lines{"[ERROR] Wait for Copper Reset timeout\r\n"}));

  fit(sim::PhyChip::kMvl1512).link_after_reads.reset();
  clear();
  EXPECT_EQ(mvl1512_start(kBus, kAddr), -1);
  EXPECT_EQ(delays(), 4000u);
  EXPECT_EQ(log(), (Lines{"PHY link is down\r\n"}));

  // A failed read ends the wait at once.
  clear();
  // Skips the read of the page register and fails the read of register 0x11. The start returns -1,
  // not the bus code 4.
  board().fail(BS_GROUP_MDIO, BS_MDIO_READ, 4, 1, 1);
  EXPECT_EQ(mvl1512_start(kBus, kAddr), -1);
  EXPECT_EQ(delays(), 0u);

  board().clear_failures();
  board().pcf().arrays["mvl1512_para"] = {3, 16, 1, 3, 17, 2};
  // The first write, the page selection, goes through; the second, the value for register 16,
  // fails.
  board().fail(BS_GROUP_MDIO, BS_MDIO_WRITE, 6, 1, 1);
  clear();
  EXPECT_EQ(mvl1512_para_modify(kBus, kAddr), 6);
  EXPECT_EQ(log(),
            (Lines{"[ERROR] mdio write fail.[6]\n\r", "[ERROR] Phy write page 3 reg 16 value 1 failed, ret 0x6\r\n",
                   "[ERROR] Phy parameter write failed, ret 0x6\r\n"}));
  EXPECT_EQ(phy().peek(3, 17), 0);  // the later triple is not written
}

// The count is checked before the bus is touched: paged lists need a multiple of three and the
// YT8521 list a multiple of two. An empty list is valid and does nothing. The message speaks of
// pairs in both cases.
TEST_F(PhyTest, RegisterListsWithWrongCounts) {
  fit(sim::PhyChip::kRtl8211);
  struct Case {
    const char *key;
    size_t count;
    int (*modify)(uint32_t, uint32_t);
    int result;
  };
  const Case cases[] = {
      {"rtl8211_para", 0, rtl8211_para_modify, 0}, {"rtl8211_para", 4, rtl8211_para_modify, -1},
      {"mvl1512_para", 0, mvl1512_para_modify, 0}, {"mvl1512_para", 5, mvl1512_para_modify, -1},
      {"yt8521_para", 0, yt8521_para_modify, 0},   {"yt8521_para", 3, yt8521_para_modify, -1},
  };
  for (const Case &c : cases) {
    board().pcf().arrays.clear();
    if (c.count > 0) board().pcf().arrays[c.key] = std::vector<uint64_t>(c.count, 1);
    clear();
    EXPECT_EQ(c.modify(kBus, kAddr), c.result) << c.key << " " << c.count;
    EXPECT_TRUE(trace().empty()) << c.key << " " << c.count;
    const Lines expected =
        c.count == 0 ? Lines{}
                     : Lines{"[ERROR] phy_para config not in pairs, num(" + std::to_string(c.count) + ")\r\n"};
    EXPECT_EQ(log(), expected) << c.key;
  }
}

// A firmware that reports more numbers than the room it was given.
uint32_t overlong_get_array(const char *, uint64_t *values, uint32_t max_count) {
  // Fills the room with valid triples: page 0, register 4, value 4.
  for (uint32_t i = 0; i < max_count; ++i) values[i] = i % 3 == 0 ? 0 : 4;
  return 500;
}

TEST_F(PhyTest, AnOverlongListIsReadOnlyToTheRoom) {
  fit(sim::PhyChip::kRtl8211);
  board().set_op_fn(BS_GROUP_PCF, BS_PCF_GET_ARRAY, overlong_get_array);
  EXPECT_EQ(rtl8211_para_modify(kBus, kAddr), 0);
  // 32 triples, or 96 numbers, give two writes each, plus the return to page 0. The reported 500
  // is not a multiple of three, so success shows that the count is limited to the room before it
  // is checked.
  EXPECT_EQ(trace().size(), 32u * 2 + 1);
  EXPECT_TRUE(log().empty());
}

}  // namespace
}  // namespace phy_test
