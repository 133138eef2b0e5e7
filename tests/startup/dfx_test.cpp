// The diagnostics table and its first four handlers: reset cause, full
// insertion through the expander, board type and the CPU core test.
#include <cstring>

#include "tests/startup/dfx_fixture.h"

namespace startup_test {
namespace {

TEST_F(DfxTest, TableRunsEveryRowInOrder) {
  Lines lines;
  // run expects a function returning uint32_t, so a captureless lambda wraps dfx_run; the 0 it
  // returns is not checked.
  run(
      [] {
        dfx_run();
        return 0u;
      },
      &lines);
  Lines rows;
  // A match at position 0 is a prefix test, so rows keeps just the announcement of each table row.
  // What the handlers log in between stays in lines and is searched separately below.
  for (const auto &l : lines) {
    if (l.rfind("Dfx for ", 0) == 0) rows.push_back(l);
  }
  EXPECT_EQ(rows, (Lines{"Dfx for rst_cause\r\n", "Dfx for fullin\r\n", "Dfx for board_info\r\n", "Dfx for cputest\r\n",
                         "Dfx for ddrtest\r\n"}));
  // The full-insertion row fails (no expander), and has no failure report.
  for (const auto &l : lines) EXPECT_EQ(l.find("DFX:"), std::string::npos) << l;
}

TEST_F(DfxTest, FailPrint) {
  Lines lines;
  run(
      [] {
        dfx_fail_print("board_info", 0x1f);
        return 0u;
      },
      &lines);
  // The code is printed in hexadecimal without a 0x prefix, and this line ends in \n\r where the
  // "Dfx for" lines end in \r\n.
  EXPECT_EQ(lines, (Lines{"[ERROR] DFX: board_info failed [1f]\n\r"}));
}

TEST_F(DfxTest, ResetCause) {
  Lines lines;
  // A negative cause is not logged, yet the handler still reports success. The same silent 0 is
  // expected further down once the operation itself is removed.
  board.reset_cause = -1;
  EXPECT_EQ(run(dfx_rst_cause, &lines), 0u);
  EXPECT_TRUE(lines.empty());
  board.reset_cause = 3;
  EXPECT_EQ(run(dfx_rst_cause, &lines), 0u);
  EXPECT_EQ(lines, (Lines{"Reset Cause: 3\r\n"}));
  // run clears the recorded calls before it starts, so index 0 belongs to the run just made and
  // not to the one with cause -1.
  EXPECT_EQ(board.calls(BS_GROUP_RESET, BS_RESET_GET_CAUSE).at(0).args, (std::vector<uint64_t>{0}));
  board.remove_op(BS_GROUP_RESET, BS_RESET_GET_CAUSE);
  EXPECT_EQ(run(dfx_rst_cause, &lines), 0u);
  EXPECT_TRUE(lines.empty());
}

TEST_F(DfxTest, FullInsertion) {
  struct Case {
    const char *name;
    std::optional<uint8_t> port0;  // no expander when absent
    int i2c_code;                  // injected result, 0: none
    bool i2c_missing;
    uint32_t result;
    Lines lines;
  };
  // Both top bits of the port byte must be set: 0xC0 is 1100 0000 and passes, while 0xBF is 1011
  // 1111, with bit 6 clear, and fails although bit 7 is set. An absent expander and a removed read
  // operation end in the same -1 and the same two lines.
  const Case cases[] = {
      {"both bits", 0xC0, 0, false, 0, {"Fullin Detect: OK\r\n"}},
      {"bit 6 clear", 0xBF, 0, false, 0xFFFFFFFF, {"[ERROR] Fullin Detect: FAILED\r\n"}},
      {"not fitted",
       std::nullopt,
       0,
       false,
       0xFFFFFFFF,
       {"[ERROR] I2c read fail.[-1]\n\r", "[ERROR] Failed to read fullin status from 9555 reg, ret = -1\r\n"}},
      {"no read operation",
       0xC0,
       0,
       true,
       0xFFFFFFFF,
       {"[ERROR] I2c read fail.[-1]\n\r", "[ERROR] Failed to read fullin status from 9555 reg, ret = -1\r\n"}},
      // A positive answer is logged and the bytes are judged as read.
      // A positive answer goes on to judge the bytes, here left as preset.
      {"positive answer",
       0xC0,
       2,
       false,
       0xFFFFFFFF,
       {"[ERROR] I2c read fail.[2]\n\r", "[ERROR] Fullin Detect: FAILED\r\n"}},
  };
  // The board and the expander model outlive one pass of the loop, so removed operations, injected
  // results and fitted expanders are all undone first. Otherwise the "no read operation" case
  // would leave the next one without a read.
  for (const Case &c : cases) {
    board.restore_all();
    board.clear_failures();
    sim::i2c_model().expanders.clear();
    // The key {0, 0x21} matches the first two arguments expected of the read below, and the first
    // byte of the value is the port the case sets.
    if (c.port0) sim::i2c_model().expanders[{0, 0x21}] = {*c.port0, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF};
    if (c.i2c_code != 0) board.fail(BS_GROUP_I2C, BS_I2C_READ, c.i2c_code);
    if (c.i2c_missing) board.remove_op(BS_GROUP_I2C, BS_I2C_READ);
    Lines lines;
    EXPECT_EQ(run(dfx_fullin, &lines), c.result) << c.name;
    EXPECT_EQ(lines, c.lines) << c.name;
    // A removed operation cannot record a call, so the arguments are checked just where the read
    // exists. The count of one also shows that a failed read is not retried. Argument 4 is left
    // out of the comparison.
    if (!c.i2c_missing) {
      auto reads = board.calls(BS_GROUP_I2C, BS_I2C_READ);
      ASSERT_EQ(reads.size(), 1u) << c.name;
      const auto &a = reads[0].args;
      EXPECT_EQ((std::vector<uint64_t>{a[0], a[1], a[2], a[3], a[5]}), (std::vector<uint64_t>{0, 0x21, 0, 1, 2}));
    }
  }
}

TEST_F(DfxTest, FullInsertionNotAskedForReadsNothing) {
  // The fixture stored fullin_detect as "1", so the variable has to be removed here. The expected
  // line starts with "Can not find", which the "Can not get" filter in run lets through.
  ASSERT_EQ(env_set("fullin_detect", nullptr), 0);
  Lines lines;
  EXPECT_EQ(run(dfx_fullin, &lines), 0u);
  EXPECT_EQ(lines, (Lines{"Can not find env fullin_detect\r\n"}));
  EXPECT_EQ(board.call_count(BS_GROUP_I2C, BS_I2C_READ), 0u);
}

TEST_F(DfxTest, BoardType) {
  struct Case {
    std::optional<uint64_t> boardtype;
    Lines lines;
    const char *stored;
  };
  // Cutting 0x100000005 to 32 bits leaves 0x5, which is why the stored text differs from the
  // logged one. With no number configured the handler still returns 0, and all ones are both
  // logged and stored.
  const Case cases[] = {
      {0x1234, {"Board Type: 0x1234\r\n"}, "0x1234"},
      // The key keeps the low 32 bits; the line shows the whole number.
      {0x100000005ull, {"Board Type: 0x100000005\r\n"}, "0x5"},
      {std::nullopt, {"[ERROR] can not find board type.\n\r", "Board Type: 0xffffffff\r\n"}, "0xffffffff"},
  };
  for (const Case &c : cases) {
    // Erasing first keeps the number of the previous case from reaching the case that has none.
    board.pcf().numbers.erase("boardtype");
    if (c.boardtype) board.pcf().numbers["boardtype"] = *c.boardtype;
    Lines lines;
    EXPECT_EQ(run(dfx_board_info, &lines), 0u);
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(env("devm_board_type"), c.stored);
  }
}

// The lines of the environment save that ends the CPU test.
const Lines kSaved = {"Save data to norflash\r\n", "Offset:0x100000, size:0x2000\r\n", "Save env to main area\r\n",
                      "Save data to norflash\r\n", "Offset:0x110000, size:0x2000\r\n", "Save env to back area\r\n"};

// The list is taken by value, so a test can pass its own lines as a literal and get them back
// followed by the main and back area saves.
Lines with_save(Lines lines) {
  lines.insert(lines.end(), kSaved.begin(), kSaved.end());
  return lines;
}

class CpuTest : public DfxTest {
 protected:
  // The values are, in order, the core count, isolcpus, deep_isolate and the failure limit, as the
  // assertions on g_cpu_isol_info for {300, 8, 1, 2} show.
  void enable(std::vector<uint64_t> para) {
    board.pcf().numbers["cpu_isolate_enable"] = 1;
    board.pcf().arrays["cpu_isolate_para"] = para;
  }
  // Reads the four map variables from the running environment; one that was not set shows as
  // "<absent>", which differs from a stored "0x0".
  std::vector<std::string> maps() {
    std::vector<std::string> out;
    for (int i = 0; i < 4; ++i) out.push_back(env(("cpu_isolate_map" + std::to_string(i)).c_str()));
    return out;
  }
};

TEST_F(CpuTest, DisabledOrMisconfiguredLeavesTheInfoZero) {
  // The info is a global, so a stale value is planted to prove that the handler clears it even
  // when the test is disabled.
  g_cpu_isol_info.fail_num = 9;
  Lines lines;
  EXPECT_EQ(run(dfx_cputest, &lines), 0u);
  EXPECT_EQ(lines, (Lines{"Cpu isolate test disable\r\n"}));
  EXPECT_EQ(g_cpu_isol_info.fail_num, 0u);

  board.pcf().numbers["cpu_isolate_enable"] = 2;  // only 1 is on
  EXPECT_EQ(run(dfx_cputest, &lines), 0u);
  EXPECT_EQ(lines, (Lines{"Cpu isolate test disable\r\n"}));

  // Three values instead of the four used elsewhere make the handler fail after its start line.
  // Core 2 is set to fail, so a test run by mistake would leave a mark; the checks below expect
  // zeroed info, no core test call and no map variables.
  enable({8, 4, 1});
  sim::cpu_test_model().failing_cores = {2};
  EXPECT_EQ(run(dfx_cputest, &lines), 0xFFFFFFFFu);
  EXPECT_EQ(lines, (Lines{"Start cpu isolate test\r\n"}));
  const CpuIsolateInfo zero = {};
  EXPECT_EQ(std::memcmp(&g_cpu_isol_info, &zero, sizeof(zero)), 0);
  EXPECT_EQ(board.call_count(BS_GROUP_CPU, BS_CPU_CORE_TEST), 0u);
  EXPECT_EQ(maps(), std::vector<std::string>(4, "<absent>"));
}

TEST_F(CpuTest, FailedCoresAreMarkedAndSaved) {
  // The map has four 64-bit words and so covers cores 0 to 255. Core 10 is bit 10 of word 0
  // (0x400), and core 130 = 2 * 64 + 2 is bit 2 of word 2 (0x4). Core 270 has no word: it is
  // counted but not marked. Three failures exceed the limit of 2, which logs a warning but leaves
  // the result 0.
  enable({300, 8, 1, 2});
  sim::cpu_test_model().failing_cores = {10, 270};
  sim::cpu_test_model().erroring_cores = {130};  // a call that fails counts as a failed core
  Lines lines;
  EXPECT_EQ(run(dfx_cputest, &lines), 0u);
  EXPECT_EQ(lines,
            with_save({"Start cpu isolate test\r\n", "[ERROR] Core10 test fail, need to be isolated\r\n",
                       "[ERROR] Core130 test fail, need to be isolated\r\n",
                       "[ERROR] Core270 test fail, need to be isolated\r\n",
                       "[ERROR] Failed to set core270 to isolation state, core270 does not exist\r\n",
                       "[ERROR] WARNING: Too many core test failed, core map 0x400\r\n", "Save cpu isolate info\r\n"}));
  const CpuIsolateInfo &info = g_cpu_isol_info;
  EXPECT_EQ(info.core_num, 300u);
  EXPECT_EQ(info.isolcpus, 8u);
  EXPECT_EQ(info.deep_isolate, 1u);
  EXPECT_EQ(info.max_fail, 2u);
  EXPECT_EQ(info.fail_num, 3u);
  EXPECT_EQ(info.core_map[0], 1ull << 10);
  EXPECT_EQ(info.core_map[1], 0u);
  EXPECT_EQ(info.core_map[2], 1ull << 2);
  EXPECT_EQ(info.core_map[3], 0u);
  // Going over the failure limit does not end the loop early: the call count equals the configured
  // core count.
  EXPECT_EQ(board.call_count(BS_GROUP_CPU, BS_CPU_CORE_TEST), 300u);
  // Saved at once, in hexadecimal.
  simcli::EnvEntries saved = read_env();
  EXPECT_EQ(*simcli::env_find(saved, "cpu_isolate_map0"), "0x400");
  EXPECT_EQ(*simcli::env_find(saved, "cpu_isolate_map1"), "0x0");
  EXPECT_EQ(*simcli::env_find(saved, "cpu_isolate_map2"), "0x4");
  EXPECT_EQ(*simcli::env_find(saved, "cpu_isolate_map3"), "0x0");
}

TEST_F(CpuTest, CoreZeroIsOnlyWarnedAbout) {
  // With a limit of 0, one counted failure would exceed it. Core 0 gets its own warning and is
  // neither counted nor marked, so the "Too many" line must not appear.
  enable({4, 1, 0, 0});
  sim::cpu_test_model().failing_cores = {0};
  Lines lines;
  EXPECT_EQ(run(dfx_cputest, &lines), 0u);
  EXPECT_EQ(lines, with_save({"Start cpu isolate test\r\n", "[ERROR] WARNING: Core0 test fail\r\n",
                              "Save cpu isolate info\r\n"}));
  EXPECT_EQ(g_cpu_isol_info.fail_num, 0u);
  EXPECT_EQ(g_cpu_isol_info.core_map[0], 0u);
}

TEST_F(CpuTest, MissingTestPasses) {
  enable({4, 1, 0, 0});
  board.remove_group(BS_GROUP_CPU);
  Lines lines;
  EXPECT_EQ(run(dfx_cputest, &lines), 0u);
  EXPECT_EQ(lines, with_save({"Start cpu isolate test\r\n", "Save cpu isolate info\r\n"}));
  // Cores that cannot be tested count as passed, and the empty map is still saved as "0x0" rather
  // than left absent.
  EXPECT_EQ(maps(), std::vector<std::string>(4, "0x0"));
}

}  // namespace
}  // namespace startup_test
