// The bring-up: SPI set-up, start-up, the one-time NV status bit, the self
// test and its TPM 1.2 probe.
#include "tests/devices/tpm_fixture.h"

namespace tpm_test {
namespace {

using BringUp = TpmTest;

// Runs tpm_init on the simulated board and judges it by its result, the log texts and the commands
// recorded in board.tpm().exchanges. Faults come from the board's operation table, from the
// provisioned NV state, or from the TIS model's script hook, where returning nullopt lets the
// model answer by itself. Log and exchanges accumulate on the one board a test owns, so loops
// clear what they are about to inspect. The parameterised Probe suite covers the self-test
// branches, which depend on how the TPM answers a TPM 1.2 command.
const TpmConfig kOn = {1, 1, 0, 0, 0};
constexpr uint32_t kCcNvWrite = 0x137;
constexpr uint32_t kCcNvRead = 0x14E;
constexpr uint32_t kCcSelfTest = 0x143;

size_t sent(const sim::TpmTisModel &tpm, uint32_t code) {
  // Each comparison adds 0 or 1. A frame shorter than a header has command code 0 and so matches
  // none of the codes above.
  size_t n = 0;
  for (const auto &e : tpm.exchanges) n += command_code(e.command) == code;
  return n;
}

TEST_F(BringUp, NoTpmFittedSwitchesMeasurementOff) {
  const TpmConfig cfg = {1, 0, 0, 0, 0};
  EXPECT_EQ(tpm_init(&cfg), 0);
  EXPECT_EQ(g_tpm_config.is_tpm_extend_en, 0u);
  EXPECT_EQ(log(), (Lines{"Tpm is not exist\r\n"}));
  // The total of board calls equals the number of log saves, so nothing but logging was called,
  // SPI included.
  EXPECT_EQ(board.calls().size(), board.call_count(BS_GROUP_LOG, BS_LOG_SAVE));
}

TEST_F(BringUp, SpiSetUpFailures) {
  board.fail(BS_GROUP_SPI, BS_SPI_INIT, 4);
  EXPECT_EQ(tpm_init(&kOn), -1);
  EXPECT_EQ(log(), (Lines{"[ERROR] spi init failed.[4]\r\n", "[ERROR] Init spi failed, [4]\n\r",
                          "[ERROR] Tpm interface init fail\r\n"}));
  board.clear_log();
  // With the operation gone there is no driver code to report: the first line of the previous case
  // disappears and the second shows ffffffff instead of 4.
  board.remove_op(BS_GROUP_SPI, BS_SPI_INIT);
  EXPECT_EQ(tpm_init(&kOn), -1);
  EXPECT_EQ(log(), (Lines{"[ERROR] Init spi failed, [ffffffff]\n\r", "[ERROR] Tpm interface init fail\r\n"}));
  board.clear_log();
  EXPECT_EQ(tpm_init(nullptr), -1);
  EXPECT_EQ(log(), (Lines{"[ERROR] Tpm copy cfg fail\r\n"}));
  // The exchanges are not cleared between the three attempts, so this covers all of them.
  EXPECT_TRUE(board.tpm().exchanges.empty());
}

TEST_F(BringUp, StartupAnswers) {
  struct Case {
    const char *name;
    std::optional<uint32_t> code;  // scripted Startup answer; none: the TPM's own
    bool already_started;
    int result;
    Lines errors;
  };
  // The scripted 0x1C4 appears in the log in decimal: 256 + 192 + 4 = 452. An already started TPM
  // refuses the second Startup, which tpm_init accepts as success.
  const Case cases[] = {
      {"fresh", std::nullopt, false, 0, {}},
      {"already started", std::nullopt, true, 0, {}},
      {"refused",
       0x1C4,
       false,
       -1,
       {"[ERROR] TPM startup code incorrect!, responseCode: 452\r\n", "[ERROR] Tpm2 start up failed, -1\r\n",
        "[ERROR] Tpm chip active failed [ffffffff]\r\n"}},
  };
  for (const Case &c : cases) {
    board.tpm().power_cycle();
    if (c.already_started) start_tpm();
    board.tpm().script = [&c](const Bytes &cmd) -> std::optional<Bytes> {
      if (c.code && cmd == kStartup) return response(*c.code);
      return std::nullopt;
    };
    board.clear_log();
    EXPECT_EQ(tpm_init(&kOn), c.result) << c.name;
    Lines errors;
    for (const auto &l : log()) {
      // rfind with position 0 matches only at the start of the text, so this is a prefix test.
      // Informational lines are dropped here and do not affect the comparison.
      if (l.rfind("[ERROR]", 0) == 0) errors.push_back(l);
    }
    EXPECT_EQ(errors, c.errors) << c.name;
    EXPECT_EQ(logged("Tpm has been startup\r\n"), c.already_started) << c.name;
  }
  // A transport failure on the first command.
  board.tpm().never_ready = true;
  board.clear_log();
  EXPECT_EQ(tpm_init(&kOn), -1);
  // 4231 is the transport code 0x1087 in decimal; tpm_init itself returns only -1 for it.
  EXPECT_TRUE(logged("[ERROR] tpm_transmit_frame failed, responseCode = 4231\r\n"));
}

TEST_F(BringUp, StatusBit) {
  struct Case {
    const char *name;
    std::optional<uint8_t> provisioned;  // first byte of the index; none: no index
    size_t reads, writes;
  };
  // The status bit is 0x20. A first read that does not find it set leads to a second read, and the
  // write follows only if the index exists. A missing index is no failure: the bring-up still
  // returns 0 and runs the self test.
  const Case cases[] = {
      {"no index", std::nullopt, 2, 0},
      {"bit clear", 0x41, 2, 1},
      {"bit set", 0x20, 1, 0},
  };
  for (const Case &c : cases) {
    // The NV state is emptied before the power cycle, so the TPM comes up without the index of the
    // previous case.
    board.tpm().nv_state.clear();
    board.tpm().power_cycle();
    std::string error;
    if (c.provisioned) ASSERT_TRUE(sim::tpm_provision_status_index(board.tpm(), *c.provisioned, &error)) << error;
    // The positions used below count from tpm_init's first command: Startup, read, read, write,
    // which puts the write at 3.
    board.tpm().exchanges.clear();
    board.clear_log();
    EXPECT_EQ(tpm_init(&kOn), 0) << c.name << log_dump();
    EXPECT_EQ(sent(board.tpm(), kCcNvRead), c.reads) << c.name;
    EXPECT_EQ(sent(board.tpm(), kCcNvWrite), c.writes) << c.name;
    EXPECT_EQ(sent(board.tpm(), kCcSelfTest), 1u) << c.name;
    if (c.writes == 1) {
      // The other bits of the byte are kept.
      const Bytes &write = board.tpm().exchanges[3].command;
      // The data starts at byte 33, after the header (10), two handles (8), authorisation size
      // (4), session (9) and data size (2). The stored 0x41 becomes 0x41 | 0x20 = 0x61.
      EXPECT_EQ(write[33], 0x61);
      EXPECT_EQ(write[34], 0x00);
    }
  }
}

// The bit is set once: a second boot on the same NV state finds it set.
TEST_F(BringUp, StatusBitSurvivesAPowerCycle) {
  std::string error;
  ASSERT_TRUE(sim::tpm_provision_status_index(board.tpm(), 0x00, &error)) << error;
  for (size_t boot = 0; boot < 2; boot++) {
    board.tpm().power_cycle();
    // Cleared for each boot, so that entry 0 is this boot's Startup.
    board.tpm().exchanges.clear();
    EXPECT_EQ(tpm_init(&kOn), 0) << log_dump();
    // A freshly powered TPM needed its Startup both times.
    EXPECT_EQ(rc_of(board.tpm().exchanges.at(0).response), 0u);
    EXPECT_EQ(sent(board.tpm(), kCcNvWrite), boot == 0 ? 1u : 0u) << boot;
  }
}

TEST_F(BringUp, StatusBitWriteRefused) {
  std::string error;
  ASSERT_TRUE(sim::tpm_provision_status_index(board.tpm(), 0x00, &error)) << error;
  board.tpm().script = [](const Bytes &cmd) -> std::optional<Bytes> {
    if (command_code(cmd) == kCcNvWrite) return response(0x14C, {}, 0x8002);
    return std::nullopt;
  };
  EXPECT_EQ(tpm_init(&kOn), -1);
  const Lines l = log();
  // The last four lines follow the failure outwards, from the refused write to the chip
  // activation. What was logged before the write is not compared.
  const Lines tail(l.end() - 4, l.end());
  EXPECT_EQ(tail, (Lines{"[ERROR] NV write result code incorrect!, responseCode : 14c\r\n",
                         "[ERROR] Tpm set status nv write failed, -1\r\n", "[ERROR] Tpm2 act err, -1\r\n",
                         "[ERROR] Tpm chip active failed [ffffffff]\r\n"}));
}

// One path through the self test: the scripted answers, the value tpm_init returns and the end of
// its log.
struct ProbeCase {
  const char *name;
  std::optional<Bytes> probe_answer;        // none: the TIS model's bad-tag answer
  std::optional<Bytes> test_result_answer;  // GetTestResult, TPM 1.2 only
  std::optional<Bytes> self_test_answer;    // TPM2_SelfTest; none: the TPM's own
  int result;
  Lines tail;  // the last lines of the log
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ProbeCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const ProbeCase &c, std::ostream *os) {
  *os << c.name;
}

class Probe : public TpmTest, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(Probe, Branches) {
  const ProbeCase &c = GetParam();
  board.tpm().script = [&c](const Bytes &cmd) -> std::optional<Bytes> {
    // Bytes 0 and 1 hold the tag, 0x00C1 for a TPM 1.2 request, and byte 9 is the low byte of the
    // command code. The size test must come first, as it guards both accesses.
    if (cmd.size() >= 10 && cmd[1] == 0xC1 && cmd[9] == 0x50) return c.probe_answer;
    if (cmd.size() >= 10 && cmd[1] == 0xC1 && cmd[9] == 0x54) return c.test_result_answer;
    if (command_code(cmd) == kCcSelfTest) return c.self_test_answer;
    return std::nullopt;
  };
  EXPECT_EQ(tpm_init(&kOn), c.result);
  Lines l = log();
  // Stops the test before the iterator arithmetic below could step in front of the first line.
  ASSERT_GE(l.size(), c.tail.size());
  EXPECT_EQ(Lines(l.end() - static_cast<long>(c.tail.size()), l.end()), c.tail);
}

// TPM 1.2 codes come back from tpm_init unchanged (0x26, 9), while a failed TPM2_SelfTest gives
// -1. The dump holds the ten header bytes only: OtherAnswer has an eleventh byte, 0xEE, which
// shows in the size field 0xb but is not printed. The names become part of the test names, so they
// must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Tpm, Probe,
    ::testing::Values(
        ProbeCase{"Tpm20",
                  std::nullopt,
                  std::nullopt,
                  std::nullopt,
                  0,
                  {"TPM full self test success\r\n", "Tpm selftest success\r\n"}},
        // A failing TPM2_SelfTest dumps the probe's response, not its own.
        ProbeCase{"Tpm20SelfTestFails",
                  std::nullopt,
                  std::nullopt,
                  response(0x101),
                  -1,
                  {"[ERROR] TPM selftest code incorrect!, responseCode: 257\r\n",
                   "[0x0][0xc4][0x0][0x0][0x0][0xa][0x0][0x0][0x0][0x1e]\r\n", "[ERROR] Tpm test fail\r\n"}},
        ProbeCase{
            "Tpm12Passes", response(0, {}, 0xC4), response(0, {}, 0xC4), std::nullopt, 0, {"Tpm selftest success\r\n"}},
        ProbeCase{"Tpm12Fails",
                  response(0, {}, 0xC4),
                  response(0x26, {}, 0xC4),
                  std::nullopt,
                  0x26,
                  {"[ERROR] Tpm test fail\r\n"}},
        ProbeCase{"OtherAnswer",
                  response(0x09, {0xEE}, 0xC4),
                  std::nullopt,
                  std::nullopt,
                  9,
                  {"[0x0][0xc4][0x0][0x0][0x0][0xb][0x0][0x0][0x0][0x9]\r\n", "[ERROR] Tpm test fail\r\n"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(BringUp, ProbeTransportFailure) {
  // Fail every frame from the probe on: its response claims too much.
  board.tpm().script = [this](const Bytes &cmd) -> std::optional<Bytes> {
    if (cmd.size() >= 2 && cmd[1] == 0xC1) board.tpm().response_size = 0x1000;
    return std::nullopt;
  };
  // Here the transport code itself is returned, unlike a transport failure of Startup, which
  // becomes -1.
  EXPECT_EQ(tpm_init(&kOn), 0x1087);
  Lines l = log();
  EXPECT_EQ(Lines(l.end() - 2, l.end()), (Lines{"[ERROR] TPM full self test error!\n", "[ERROR] Tpm test fail\r\n"}));
}

}  // namespace
}  // namespace tpm_test
