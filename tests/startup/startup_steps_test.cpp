// Start-up steps one by one: their lines, their conditions, and which of
// them reset the board.
#include <optional>

#include "loader/devices/tpm.h"
#include "loader/devices/tpm_spi.h"
#include "loader/devices/time_stats.h"
#include "loader/startup/sec_timer.h"
#include "loader/startup/startup_steps.h"
#include "sim/board/devices/periph.h"
#include "tests/startup/startup_fixture.h"

namespace startup_test {
namespace {

class StepTest : public BoardTest {
 protected:
  // The TPM driver's configuration and SPI target are the product's
  // globals, set by a bring-up: each test starts from the boot's zeros.
  StepTest() {
    attach();
    reset_tpm_driver();
  }
  // Runs before the base destructor detaches the tables, so the driver's globals are back to zero
  // while the board is still attached.
  ~StepTest() override { reset_tpm_driver(); }
  static void reset_tpm_driver() {
    g_tpm_config = TpmConfig{};
    tpm_spi_target_set(0, 0);
  }

  // Calls recorded earlier are dropped first, so call counts after a run belong to that step
  // alone. The state is not reset, and what one step leaves in it is there for the next run in the
  // same test.
  sim::RunOutcome run(StartupStepFn step) {
    board.clear_calls();
    return sim::sim_run(board, [&] {
      step(&state);
      return EFI_SUCCESS;
    });
  }

  StartupState state{};
};

using Lines = std::vector<std::string>;

// The failure is logged twice, once by the init routine and once by the step, both with code 5.
// The run then ends inside the reset, so no success line follows.
TEST_F(StepTest, PcfInitFailureResets) {
  board.fail(BS_GROUP_PCF, BS_PCF_INIT, 5);
  sim::RunOutcome out = run(step_pcf_init);
  EXPECT_EQ(out.end, sim::RunEnd::kReset);
  EXPECT_EQ(out.reset_type, 1u);
  EXPECT_EQ(out.log, (Lines{"Begin to init pcfx\r\n", "[ERROR] Pcf config init fail.[5]\r\n",
                            "[ERROR] Initialize the pcfx conf failed. [5]\r\n", "System is reboot ...\r\n"}));
  ASSERT_EQ(board.calls(BS_GROUP_PCF, BS_PCF_INIT).size(), 1u);
  EXPECT_EQ(board.calls(BS_GROUP_PCF, BS_PCF_INIT)[0].args[0], 0xFFFFFFFFu);
}

// A missing operation gives -1 without the inner routine's error line. With no reset operation
// either, control comes back to the step, which goes on to log success.
TEST_F(StepTest, PcfMissingAndResetMissingGoesOn) {
  board.remove_op(BS_GROUP_PCF, BS_PCF_INIT);
  board.remove_op(BS_GROUP_RESET, BS_RESET_REBOOT);
  sim::RunOutcome out = run(step_pcf_init);
  EXPECT_EQ(out.end, sim::RunEnd::kReturned);
  EXPECT_EQ(out.log, (Lines{"Begin to init pcfx\r\n", "[ERROR] Initialize the pcfx conf failed. [-1]\r\n",
                            "System is reboot ...\r\n", "[ERROR] Failed to reset.\r\n", "Init pcfx conf success\r\n"}));
}

// A failed set is logged but does not stop the step, so both later lines still appear. The logged
// 0xb4 is the 180 passed to the operation.
TEST_F(StepTest, WatchdogLines) {
  board.fail(BS_GROUP_WDT, BS_WDT_SET_FEED_TIME, 3);
  sim::RunOutcome out = run(step_watchdog);
  EXPECT_EQ(out.log, (Lines{"[ERROR] Wdt clear fail.[3]\n", "Watchdog feed time modify to 0xb4\r\n",
                            "Set clean watchdog time success\r\n"}));
  EXPECT_EQ(board.calls(BS_GROUP_WDT, BS_WDT_SET_FEED_TIME).at(0).args.at(0), 180u);

  // Without the whole group there is neither an error nor a feed time line, just the closing one.
  board.remove_group(BS_GROUP_WDT);
  out = run(step_watchdog);
  EXPECT_EQ(out.log, (Lines{"Set clean watchdog time success\r\n"}));
}

TEST_F(StepTest, SecondsEvent) {
  sim::RunOutcome out = run(step_sec_timer);
  EXPECT_EQ(out.log, (Lines{"Create timer success\r\n"}));
  ASSERT_EQ(board.calls(BS_GROUP_TIMER, BS_TIMER_SET_TIMER).size(), 1u);
  // UEFI timers count in units of 100 ns, so 10000000 is one second. Advancing the simulated time
  // by 3000000 microseconds below therefore gives three ticks.
  EXPECT_EQ(board.calls(BS_GROUP_TIMER, BS_TIMER_SET_TIMER)[0].args.at(1), 10000000u);
  ASSERT_FALSE(board.events().empty());
  // The counter is a global that other runs in this process may have moved, so only the difference
  // is checked.
  const uint32_t before = sec_timer_count;
  board.advance_time(3000000);
  EXPECT_EQ(sec_timer_count, before + 3);

  // A failing create stops the step before SetTimer, yet the success line is still logged.
  board.fail(BS_GROUP_TIMER, BS_TIMER_CREATE_EVENT, 9);
  out = run(step_sec_timer);
  EXPECT_EQ(out.log, (Lines{"[ERROR] CreatEvent sec timer fail.[9]\n\r", "Create timer success\r\n"}));
  EXPECT_EQ(board.call_count(BS_GROUP_TIMER, BS_TIMER_SET_TIMER), 0u);

  board.clear_failures();
  // A missing create operation, unlike a failing one, does not stop the step. It goes on to
  // SetTimer, whose failure 6 is the one logged.
  board.remove_op(BS_GROUP_TIMER, BS_TIMER_CREATE_EVENT);
  board.fail(BS_GROUP_TIMER, BS_TIMER_SET_TIMER, 6);
  out = run(step_sec_timer);
  EXPECT_EQ(out.log, (Lines{"[ERROR] SetTimer sec timer fail.[6]\n\r", "Create timer success\r\n"}));
}

TEST_F(StepTest, LedBoardEntryAndSecureLogLines) {
  board.pcf().arrays["runled_gpio"] = {0, 17};
  EXPECT_EQ(run(step_run_led).log, (Lines{"Init led success\r\n"}));
  g_time_stats = nullptr;
  EXPECT_EQ(run(step_board_entry).log, (Lines{"Board entry\r\n"}));
  g_time_stats = nullptr;  // its blocks go with this board
  // No secure log on this board: the step still says where it begins and ends.
  EXPECT_EQ(run(step_sec_log).log, (Lines{"Begin init env\r\n", "Not support sec log.\r\n", "Init sec log end\r\n"}));
}

TEST_F(StepTest, BannerNamesTheBootArea) {
  board.boot_area = 2;
  sim::RunOutcome out = run(step_banner);
  ASSERT_EQ(out.log.size(), 3u);
  EXPECT_EQ(out.log[0], "BIOS APP Version: " TESSARIN_TEST_VERSION "\r\n");
  EXPECT_EQ(out.log[1], "BIOS APP Build Time: " TESSARIN_TEST_DATE ", " TESSARIN_TEST_TIME "\r\n");
  EXPECT_EQ(out.log[2], "Boot Area: BACKUP\r\n");
  // All three lines go to the log, but the boot area line is the only one that also reaches the
  // console.
  EXPECT_EQ(out.console, (Lines{"Boot Area: BACKUP\r\n"}));
  board.boot_area = 0;
  out = run(step_banner);
  EXPECT_EQ(out.log.at(2), "Boot Area: MAIN\r\n");
}

TEST_F(StepTest, RunLedLineFollowsEveryOutcome) {
  board.pcf().arrays["runled_gpio"] = {0, 17};
  sim::RunOutcome out = run(step_run_led);
  EXPECT_EQ(out.log, (Lines{"Init led success\r\n"}));
  ASSERT_EQ(board.calls(BS_GROUP_TIMER, BS_TIMER_SET_TIMER).size(), 1u);
  // In units of 100 ns this is 125 ms.
  EXPECT_EQ(board.calls(BS_GROUP_TIMER, BS_TIMER_SET_TIMER)[0].args.at(1), 1250000u);
  // No simulated time is advanced here, so this single write comes from the step itself and not
  // from the timer.
  EXPECT_EQ(sim::gpio_model().writes_to(0, 17), (std::vector<uint32_t>{1}));

  // One number is not enough for the led's two values, 0 and 17 above, so no event is created. The
  // success line is logged all the same.
  board.pcf().arrays["runled_gpio"] = {17};
  out = run(step_run_led);
  EXPECT_EQ(out.log, (Lines{"[ERROR] Get config run led gpio failed.\n\r", "Init led success\r\n"}));
  EXPECT_EQ(board.call_count(BS_GROUP_TIMER, BS_TIMER_CREATE_EVENT), 0u);
}

TEST_F(StepTest, BoardEntryCreatesTheTimeStatisticsSwitchedOff) {
  g_time_stats = nullptr;
  sim::RunOutcome out = run(step_board_entry);
  EXPECT_EQ(out.log, (Lines{"Board entry\r\n"}));
  ASSERT_NE(g_time_stats, nullptr);
  EXPECT_EQ(g_time_stats->enable, 0u);
  EXPECT_EQ(g_time_stats->count, 0u);
  g_time_stats = nullptr;  // its blocks go with this board
}

TEST_F(StepTest, PhyResultIsHeldForTheTpmStep) {
  // A value that the step never yields here, so the 0 below proves that the step stored its own
  // result.
  state.phy_result = 5;
  sim::RunOutcome out = run(step_phy);
  EXPECT_EQ(state.phy_result, 0);  // no port configured
  EXPECT_EQ(out.log.back(), "Can not read phy config, no need to init\r\n");

  board.pcf().numbers["mac1.mdio_bus"] = 0;
  board.pcf().numbers["mac1.phy_addr"] = 4;
  // With a bus and an address configured the step does try the port, and the missing MDIO
  // operation then makes it fail with -1.
  board.remove_op(BS_GROUP_MDIO, BS_MDIO_INIT);
  out = run(step_phy);
  EXPECT_EQ(state.phy_result, -1);
  EXPECT_EQ(out.log.back(), "Failed to init phy, ret is -1\r\n");
}

// An empty optional leaves the number out of the configuration, which is not the same as setting
// it to 0. The phy_result is what an earlier phy step would have left in the state.
struct TpmCase {
  const char *name;
  std::optional<uint64_t> extend_en;
  std::optional<uint64_t> interface_type;
  int phy_result;
  Lines lines;
  size_t tpm_commands;
};

void PrintTo(const TpmCase &c, std::ostream *os) {
  *os << c.name;
}

class TpmStepTest : public StepTest, public ::testing::WithParamInterface<TpmCase> {};

// The step against the simulated TPM: no fake stands in for the bring-up.
TEST_P(TpmStepTest, Lines) {
  const TpmCase &c = GetParam();
  auto &num = board.pcf().numbers;
  if (c.extend_en) num["is_tpm_extend_en"] = *c.extend_en;
  if (c.interface_type) num["tpm_interface_type"] = *c.interface_type;
  // The same bus and chip select go into the configuration and into the simulated TPM, so the
  // driver's traffic meets the device.
  num["tpm_spi_bus"] = 2;
  num["tpm_spi_cs"] = 1;
  board.tpm().spi_bus = 2;
  board.tpm().spi_cs = 1;
  board.tpm_exist = 1;
  // Without the reset operation a failed bring-up returns to the step, so the lines that come
  // after the reset attempt can be checked too.
  board.remove_op(BS_GROUP_RESET, BS_RESET_REBOOT);
  state.phy_result = c.phy_result;
  sim::RunOutcome out = run(step_tpm);

  Lines progress;
  for (const auto &l : out.log) {
    // Lines that start with this text report numbers missing from the configuration. They vary
    // with what a case leaves out, so they are kept out of the comparison.
    if (l.rfind("Can not get", 0) != 0) progress.push_back(l);
  }
  EXPECT_EQ(progress, c.lines);
  EXPECT_EQ(board.tpm().exchanges.size(), c.tpm_commands);
}

// The final result starts as the phy result and is replaced once a bring-up is tried.
// AbsentWithPhyFailure reports the phy's -1 although the TPM is off, while OnAndUp starts from the
// same -1 and reports nothing because the bring-up succeeded. BringUpFailsResetMissing starts from
// 0 and reports the bring-up's own -1.
INSTANTIATE_TEST_SUITE_P(
    Tpm, TpmStepTest,
    ::testing::Values(
        TpmCase{"AbsentWithPhyFailure",
                std::nullopt,
                std::nullopt,
                -1,
                {"Begin init tpm\r\n", "Tpm extend disabled\r\n", "TPM extend disable.\r\n",
                 "Failed to init chip(ret = -1)\r\n", "Init chip end\r\n"},
                0},
        TpmCase{"TwoIsNotOn",
                2,
                std::nullopt,
                0,
                {"Begin init tpm\r\n", "TPM interface type is 0.\r\n", "TPM extend disable.\r\n", "Init chip end\r\n"},
                0},
        // Startup, two NV reads of a fresh TPM's missing index, the 1.2 probe, the self test.
        TpmCase{"OnAndUp",
                1,
                0,
                -1,
                {"Begin init tpm\r\n", "TPM interface type is 0.\r\n", "TPM full self test success\r\n",
                 "Tpm selftest success\r\n", "Init chip end\r\n"},
                5},
        TpmCase{"BringUpFailsResetMissing",
                1,
                7,
                0,
                {"Begin init tpm\r\n", "TPM interface type is 7.\r\n", "[ERROR] Unsupport tpm interface type:7\r\n",
                 "[ERROR] Tpm interface init fail\r\n", "[ERROR] Failed to init tpm, ret is -1\r\n",
                 "System is reboot ...\r\n", "[ERROR] Failed to reset.\r\n", "Failed to init chip(ret = -1)\r\n",
                 "Init chip end\r\n"},
                0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(StepTest, TpmBringUpGetsTheFiveValues) {
  auto &num = board.pcf().numbers;
  num["is_tpm_extend_en"] = 1;
  num["tpm_spi_bus"] = 2;
  num["tpm_spi_cs"] = 1;
  board.tpm().spi_bus = 2;
  board.tpm().spi_cs = 1;
  board.tpm_exist = 1;
  sim::RunOutcome out = run(step_tpm);
  EXPECT_EQ(out.end, sim::RunEnd::kReturned);
  EXPECT_EQ(g_tpm_config.is_tpm_extend_en, 1u);
  EXPECT_EQ(g_tpm_config.present, 1u);
  // No interface type is configured in this test, so 0 is the value used when the number is
  // missing.
  EXPECT_EQ(g_tpm_config.interface_type, 0u);
  EXPECT_EQ(g_tpm_config.spi_bus, 2u);
  EXPECT_EQ(g_tpm_config.spi_cs, 1u);
  ASSERT_EQ(board.calls(BS_GROUP_SPI, BS_SPI_INIT).size(), 1u);
  EXPECT_EQ(board.calls(BS_GROUP_SPI, BS_SPI_INIT)[0].args, (std::vector<uint64_t>{2, 1, 5000000, 0, 1, 7}));

  // No TPM fitted: measurement off, no traffic, no reset.
  board.tpm_exist = 0;
  // Drops the first run's exchanges, so the check for no traffic speaks for the second run alone.
  board.tpm().exchanges.clear();
  out = run(step_tpm);
  EXPECT_EQ(out.end, sim::RunEnd::kReturned);
  // The configured number is still 1, so it is the missing TPM that turns measurement off.
  EXPECT_EQ(g_tpm_config.is_tpm_extend_en, 0u);
  EXPECT_NE(find_line(out.log, "Tpm is not exist\r\n"), -1);
  EXPECT_TRUE(board.tpm().exchanges.empty());

  // A TPM that never gets ready fails the bring-up, which resets the board.
  board.tpm_exist = 1;
  // The reset operation is still in place here, unlike in TpmStepTest, so the failure ends the run
  // instead of returning to the step.
  board.tpm().never_ready = true;
  out = run(step_tpm);
  EXPECT_EQ(out.end, sim::RunEnd::kReset);
}

TEST_F(StepTest, GpioLines) {
  // An odd list is refused by its routine; the step names which one failed.
  struct Case {
    size_t unused, iomux;
    Lines lines;
  };
  // The "ret" in the iomux line is the result so far, not that of the refused list. It is 0 when
  // iomux is the first failure, but -1 in the last case, where the unused list has already failed.
  // That case also shows that the second list is tried after the first is refused.
  const Case cases[] = {
      {2, 2, {"Init gpio conf end\r\n"}},
      {3,
       0,
       {"[ERROR] Unused gpio config not in pairs, num(3)\r\n", "[ERROR] failed to set unused gpio, ret 0\r\n",
        "[ERROR] Failed to init gpio(ret = -1)\r\n", "Init gpio conf end\r\n"}},
      {0,
       1,
       {"[ERROR] iomux gpio config not in pairs, num(1)\r\n", "[ERROR] failed to set iomux gpio, ret 0\r\n",
        "[ERROR] Failed to init gpio(ret = -1)\r\n", "Init gpio conf end\r\n"}},
      {1,
       3,
       {"[ERROR] Unused gpio config not in pairs, num(1)\r\n", "[ERROR] failed to set unused gpio, ret 0\r\n",
        "[ERROR] iomux gpio config not in pairs, num(3)\r\n", "[ERROR] failed to set iomux gpio, ret -1\r\n",
        "[ERROR] Failed to init gpio(ret = -1)\r\n", "Init gpio conf end\r\n"}},
  };
  for (const Case &c : cases) {
    // A count of 0 stores an empty list, which counts as being in pairs and is accepted without a
    // line.
    board.pcf().arrays["unusedgpio"] = std::vector<uint64_t>(c.unused, 1);
    board.pcf().arrays["iomux_gpio"] = std::vector<uint64_t>(c.iomux, 1);
    EXPECT_EQ(run(step_gpio).log, c.lines) << c.unused << " " << c.iomux;
  }
}

// The platform-hierarchy step sends GetRandom and HierarchyChangeAuth only
// with measurement on and "tpm_plat_enable" not 1.
TEST_F(StepTest, PlatformHierarchy) {
  struct Case {
    std::optional<uint64_t> plat_enable;
    uint32_t measure;
    bool tpm_started;
    Lines lines;
    size_t commands;
  };
  // The value 1 makes the step return without a line. With measurement off the line appears but
  // nothing is sent, and with it on both commands go out. The last case uses 2 to show that only 1
  // counts as enabled, and its refused GetRandom keeps the second command from being sent.
  const Case cases[] = {
      {1, 1, true, {}, 0},
      {std::nullopt, 0, true, {"Tpm plat_disable is en\r\n"}, 0},
      {std::nullopt, 1, true, {"Tpm plat_disable is en\r\n"}, 2},
      // A TPM nobody started refuses GetRandom.
      {2,
       1,
       false,
       {"Tpm plat_disable is en\r\n", "[ERROR] Get random err, len: 0, err: 0x100\r\n",
        "[ERROR] Tpm2 bios cfg domain err, -1\r\n"},
       1},
  };
  for (const Case &c : cases) {
    // One board serves every case, so the TPM's started state must be cleared each time.
    board.tpm().power_cycle();
    if (c.tpm_started) (void)board.tpm().execute({0x80, 0x01, 0, 0, 0, 0x0C, 0, 0, 0x01, 0x44, 0, 0});
    // The start command above is an exchange too, so it is dropped to leave only the step's own
    // commands in the count.
    board.tpm().exchanges.clear();
    // A value set by the case before would otherwise still be there for a case that needs the
    // number absent.
    board.pcf().numbers.erase("tpm_plat_enable");
    if (c.plat_enable) board.pcf().numbers["tpm_plat_enable"] = *c.plat_enable;
    // Written directly because no bring-up runs in this test, and the first value is the
    // measurement switch.
    g_tpm_config = TpmConfig{c.measure, 1, 0, 0, 0};
    Lines lines;
    // The loop's reference to the log keeps the returned outcome alive until the loop ends.
    for (const auto &l : run(step_tpm_plat).log) {
      if (l.rfind("Can not get", 0) != 0) lines.push_back(l);
    }
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(board.tpm().exchanges.size(), c.commands);
  }
}

}  // namespace
}  // namespace startup_test
