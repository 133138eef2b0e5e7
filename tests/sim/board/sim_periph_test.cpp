// The periphery keys of the board profile and the models they set up.
#include "platform/board_services.h"
#include "sim/board/devices/periph.h"
#include "tests/platform/platform_fixture.h"

namespace {

using SimPeriphTest = PlatformTest;

// One load_profile_text call fills the models, and the test then looks at the same board from two
// sides: the model objects behind the sim:: accessors, and the service operations fetched with
// bs_op. A key that is parsed but not stored fails the first half, a service that does not consult
// its model the second.
TEST_F(SimPeriphTest, ProfileSetsUpEveryModel) {
  const char *profile = R"({
    "fire_timers_on_delay": true,
    "gpio": {"controllers": 2, "pins_per_controller": "0x20"},
    "mdio": {"phys": [{"bus": 1, "addr": 3, "chip": "88e1512", "link_after_reads": null, "reset_reads": 4,
                       "an_ability": false, "regs": [[3, 16, 4126]]},
                      {"bus": 1, "addr": 4, "chip": "yt8521", "ext_regs": [["0xa000", 2]]}],
             "mac_interface": {"2": 5}},
    "i2c": {"expanders": [{"bus": 0, "chip": "0x21", "registers": [192, 1]}]},
    "cpu_test": {"failing_cores": [3, 4], "erroring_cores": [9]},
    "ddr_isolate": {"error_addresses": ["0x80001000"], "bad_addresses": ["0x80001000"], "reported_count": 7}
  })";
  std::string error;
  ASSERT_TRUE(board().load_profile_text(profile, ".", &error)) << error;
  EXPECT_TRUE(board().fire_timers_on_delay);
  EXPECT_EQ(sim::gpio_model().controllers, 2u);
  EXPECT_EQ(sim::gpio_model().pins_per_controller, 32u);
  sim::PhyModel *mvl = sim::mdio_model().phy(1, 3);
  ASSERT_NE(mvl, nullptr);
  EXPECT_EQ(mvl->chip, sim::PhyChip::kMvl1512);
  // A null is accepted and arrives as an empty optional, so it stays distinct from a count of 0.
  EXPECT_FALSE(mvl->link_after_reads.has_value());
  EXPECT_EQ(mvl->reset_reads, 4u);
  EXPECT_FALSE(mvl->an_ability);
  EXPECT_EQ(mvl->peek(3, 16), 4126);
  // Register 2 is not listed under regs, so its value comes with the chip kind and must survive
  // the profile's overrides.
  EXPECT_EQ(mvl->peek(0, 2), 0x0141);
  EXPECT_EQ(sim::mdio_model().phy(1, 4)->ext[0xA000], 2);
  EXPECT_EQ(sim::mdio_model().mac_interface[2], 5u);
  // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ((sim::i2c_model().expanders[{0, 0x21}].at(0)), 192);
  EXPECT_EQ(sim::cpu_test_model().failing_cores.size(), 2u);
  EXPECT_EQ(sim::cpu_test_model().erroring_cores.count(9), 1u);
  EXPECT_EQ(sim::ddr_isolate_model().error_addresses, (std::vector<uint64_t>{0x80001000}));
  EXPECT_EQ(sim::ddr_isolate_model().reported_count, 7u);

  // The services answer from those models.
  uint32_t v = 0;
  auto read = bs_op<BsMdioReadFn>(BS_GROUP_MDIO, BS_MDIO_READ);
  EXPECT_EQ(read(1, 3, 2, &v), -1);  // not set up yet
  EXPECT_EQ(bs_op<BsMdioInitFn>(BS_GROUP_MDIO, BS_MDIO_INIT)(1, 0x100000), 0);
  EXPECT_EQ(read(1, 3, 2, &v), 0);
  EXPECT_EQ(v, 0x0141u);
  // Nothing sits at address 7, yet the read succeeds with all ones: an absent PHY shows in the
  // value, not in the return code.
  EXPECT_EQ(read(1, 7, 2, &v), 0);
  EXPECT_EQ(v, 0xFFFFu);
  uint32_t result = 0;
  // A failing core returns 0 with result 1, an erroring core returns -1: the return code tells
  // whether the test ran, the result how it went.
  EXPECT_EQ(bs_op<BsCpuCoreTestFn>(BS_GROUP_CPU, BS_CPU_CORE_TEST)(3, &result), 0);
  EXPECT_EQ(result, 1u);
  EXPECT_EQ(bs_op<BsCpuCoreTestFn>(BS_GROUP_CPU, BS_CPU_CORE_TEST)(9, &result), -1);
  // The count is the profile's 7 although one error address is listed, so it is not derived from
  // the list.
  EXPECT_EQ(bs_op<BsDdrIsolateAddrNumGetFn>(BS_GROUP_DDR_ISOLATE, BS_DDR_ISOLATE_ADDR_NUM_GET)(), 7u);
  EXPECT_EQ(bs_op<BsGpioWriteFn>(BS_GROUP_GPIO, BS_GPIO_WRITE)(2, 0, 1), -1);  // no such controller
  // Filled with 9 so that a 0 must have been written: from register 1 on, the profile gives 1, and
  // register 2, past its list, reads 0.
  uint8_t buf[3] = {9, 9, 9};
  EXPECT_EQ(bs_op<BsI2cReadFn>(BS_GROUP_I2C, BS_I2C_READ)(0, 0x21, 1, 1, buf, 3), 0);
  EXPECT_EQ(buf[0], 1);
  EXPECT_EQ(buf[1], 0);
  EXPECT_EQ(bs_op<BsI2cReadFn>(BS_GROUP_I2C, BS_I2C_READ)(0, 0x22, 0, 1, buf, 1), -1);
}

TEST_F(SimPeriphTest, BadPeriphKeysAreNamed) {
  const struct {
    const char *text;
    const char *names;
  } bad[] = {
      {R"({"gpio": 1})", "gpio: object expected"},
      {R"({"gpio": {"controllers": "many"}})", "gpio.controllers"},
      {R"({"mdio": {"phys": [{"chip": "rtl9999"}]}})", "mdio.phys[0].chip"},
      {R"({"mdio": {"phys": [{"chip": "rtl8211", "addr": 32}]}})", "mdio.phys[0].addr"},
      {R"({"mdio": {"phys": [{"chip": "yt8521", "regs": [1, 2]}]}})", "mdio.phys[0].regs"},
      {R"({"mdio": {"phys": [{"chip": "yt8521", "link_after_reads": "soon"}]}})", "mdio.phys[0].link_after_reads"},
      {R"({"mdio": {"mac_interface": {"x": 1}}})", "mdio.mac_interface"},
      {R"({"i2c": {"expanders": [{"registers": [256]}]}})", "i2c.expanders[0].registers"},
      {R"({"cpu_test": {"failing_cores": 3}})", "cpu_test.failing_cores"},
      {R"({"ddr_isolate": {"reported_count": -1}})", "ddr_isolate.reported_count"},
  };
  for (const auto &c : bad) {
    std::string error;
    EXPECT_FALSE(board().load_profile_text(c.text, ".", &error)) << c.text;
    EXPECT_NE(error.find(c.names), std::string::npos) << c.text << " gave: " << error;
  }
}

TEST_F(SimPeriphTest, PhyModelRegisterBehaviour) {
  sim::PhyModel m = sim::PhyModel::make(sim::PhyChip::kRtl8211);
  // Each count is the number of status reads that still see the bit clear; every read of register
  // 1 advances it, so an added read would shift the expectations below.
  m.link_after_reads = 2;
  m.an_complete_after_reads = 3;
  // Status: link from the third read on, auto-negotiation complete from the fourth.
  EXPECT_EQ(m.read(1) & 0x24, 0);
  EXPECT_EQ(m.read(1) & 0x24, 0);
  EXPECT_EQ(m.read(1) & 0x24, 0x04);
  EXPECT_EQ(m.read(1) & 0x24, 0x24);
  // Identifier and status are read-only; restart clears itself; reset after one read.
  m.write(2, 0);
  EXPECT_EQ(m.read(2), 0x001C);
  // 0x9340 carries reset (0x8000) and restart (0x0200). Restart is gone by the first read, 0x9140;
  // reset shows in that one read and leaves 0x1140.
  m.write(0, 0x9340);
  EXPECT_EQ(m.read(0), 0x9140);
  EXPECT_EQ(m.read(0), 0x1140);
  EXPECT_EQ(m.resets, 1u);
  // Registers 16-30 follow the page in register 31; 0-15 do not.
  m.write(31, 0xD08);
  m.write(17, 0x100);
  m.write(4, 0x1E1);
  m.write(31, 0);
  EXPECT_EQ(m.read(17), 0);
  EXPECT_EQ(m.read(4), 0x1E1);
  // The page is an argument of peek, so the value is found while page 0 is selected.
  EXPECT_EQ(m.peek(0xD08, 17), 0x100);
}

}  // namespace
