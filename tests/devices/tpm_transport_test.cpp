// The FIFO transport over SPI: register transactions, wait states,
// localities, response sizes and failing transfers.
#include <fstream>
#include <stdexcept>

#include "loader/devices/tpm_fifo.h"
#include "tests/devices/tpm_fixture.h"

namespace tpm_test {
namespace {

using Transport = TpmTest;

// Sends one frame through the driver. The length goes in as the capacity and comes out as the size
// of the response, to which rsp is cut on success; after a failure rsp keeps its full capacity.
uint32_t send(const Bytes &cmd, Bytes *rsp, int capacity = 64) {
  // A negative capacity must still reach the driver, but would turn into a huge size here, so the
  // buffer is made empty instead.
  rsp->assign(static_cast<size_t>(std::max(capacity, 0)), 0);
  int len = capacity;
  uint32_t ret = tpm_transmit_frame(cmd.data(), static_cast<uint32_t>(cmd.size()), rsp->data(), &len);
  if (ret == 0) rsp->resize(static_cast<size_t>(len));
  return ret;
}

// One register access: chip select up, header, wait state, data, chip select up.
TEST_F(Transport, RegisterReadIsOneTransactionOfOneByte) {
  uint8_t value = 0;
  ASSERT_EQ(tpm_reg_read(0xD40F00, &value), 0);
  EXPECT_EQ(value, 0x14);
  auto calls = board.calls();
  std::vector<std::pair<uint32_t, uint32_t>> ops;
  for (const auto &c : calls) ops.emplace_back(c.group, c.op);
  const std::vector<std::pair<uint32_t, uint32_t>> want = {
      {BS_GROUP_SYS, BS_SYS_DELAY_US}, {BS_GROUP_SPI, BS_SPI_CSUP},     {BS_GROUP_SYS, BS_SYS_DELAY_US},
      {BS_GROUP_SPI, BS_SPI_TRANSFER}, {BS_GROUP_SPI, BS_SPI_TRANSFER}, {BS_GROUP_SYS, BS_SYS_DELAY_US},
      {BS_GROUP_SPI, BS_SPI_CSUP}};
  EXPECT_EQ(ops, want);
  // The sum of the three delays in the sequence above.
  EXPECT_EQ(board.clock().total_delay_us, 1500u);
  auto transfers = board.calls(BS_GROUP_SPI, BS_SPI_TRANSFER);
  EXPECT_EQ(transfers[0].args[3], 4u);  // header out, four bytes in
  EXPECT_EQ(transfers[0].args[5], 4u);
  EXPECT_EQ(transfers[1].args[3], 1u);  // the data byte
  EXPECT_EQ(transfers[1].args[5], 1u);
}

TEST_F(Transport, WaitStates) {
  struct Case {
    uint32_t wait_states;
    int result;
    // The header, one transfer per filler byte, and the data byte: 1 + 0 + 1 = 2 without wait
    // states, 1 + 10 + 1 = 12 with ten. From eleven on the access gives up after 1 + 10 = 11, and
    // no data byte is transferred.
    size_t transfers;
  };
  // Up to ten filler bytes are clocked; the tenth may still acknowledge.
  const Case cases[] = {{0, 0, 2}, {1, 0, 3}, {10, 0, 12}, {11, -1, 11}, {40, -1, 11}};
  for (const Case &c : cases) {
    board.tpm().wait_states = c.wait_states;
    board.clear_calls();
    board.clear_log();
    uint8_t value = 0;
    EXPECT_EQ(tpm_reg_read(0xD40F01, &value), c.result) << c.wait_states;
    EXPECT_EQ(board.call_count(BS_GROUP_SPI, BS_SPI_TRANSFER), c.transfers) << c.wait_states;
    if (c.result == 0) {
      EXPECT_EQ(value, 0x10);
    } else {
      EXPECT_EQ(log(),
                (Lines{"[ERROR] Failed to get tpm spi ack\r\n", "[ERROR] Tpm read spi fail, please try again\r\n"}));
    }
  }
  // One wait state past the limit, now for a write: the first line is shared with the read, the
  // second names the direction.
  board.tpm().wait_states = 11;
  board.clear_log();
  const uint8_t v = 0x40;
  EXPECT_EQ(tpm_reg_write(0xD40018, &v), -1);
  EXPECT_EQ(log(),
            (Lines{"[ERROR] Failed to get tpm spi ack\r\n", "[ERROR] Tpm write spi fail, please try again\r\n"}));

  // A whole command under ten wait states per access still goes through.
  board.tpm().wait_states = 10;
  Bytes rsp;
  EXPECT_EQ(send(kStartup, &rsp), 0u);
  EXPECT_EQ(rc_of(rsp), 0u);
}

TEST_F(Transport, DataPhaseFailureReturnsTheSpiCode) {
  // The last two arguments let one transfer pass and then fail one, so the header gets through and
  // the data byte does not.
  board.fail(BS_GROUP_SPI, BS_SPI_TRANSFER, -5, 1, 1);
  uint8_t value = 0;
  EXPECT_EQ(tpm_reg_read(0xD40F00, &value), -5);
  EXPECT_EQ(log(), (Lines{"[ERROR] spi transfer failed.[-5]\r\n", "[ERROR] Tpm read spi fail, please try again\r\n"}));
  // With both services gone from the table, the transfer reports 0xFFFFFFFF without a log line,
  // while raising chip select logs that its function is missing.
  board.remove_op(BS_GROUP_SPI, BS_SPI_TRANSFER);
  board.remove_op(BS_GROUP_SPI, BS_SPI_CSUP);
  board.clear_log();
  EXPECT_EQ(spi_transfer(&value, 1, &value, 1), 0xFFFFFFFFu);
  spi_cs_up();
  EXPECT_EQ(log(), (Lines{"[ERROR] Spi csup func is null\r\n"}));
}

TEST_F(Transport, CommandReadyRuleDependsOnTheChip) {
  // The identity in register order, low byte first: vendor 0x15D1, device 0x001B.
  const uint8_t kSpecial[4] = {0xD1, 0x15, 0x1B, 0x00};
  struct Case {
    bool special;
    uint8_t sts;
    int ready;
  };
  // On the special chip bit 0x40 is enough, with or without 0x80. On the other one both bits are
  // needed: 0xC0 and 0xFF count as ready, 0x40 or 0x80 alone does not.
  const Case cases[] = {{true, 0x40, 1},  {true, 0xC0, 1},  {true, 0x80, 0}, {false, 0x40, 0},
                        {false, 0xC0, 1}, {false, 0xFF, 1}, {false, 0x80, 0}};
  for (const Case &c : cases) {
    if (c.special)
      std::copy(kSpecial, kSpecial + 4, board.tpm().did_vid.begin());
    else
      board.tpm().did_vid = {0x14, 0x10, 0x01, 0x00};
    board.clear_calls();
    EXPECT_EQ(tpm_cmd_ready_check(c.sts), c.ready) << c.special << " " << int(c.sts);
    // The identity is read afresh at every check.
    EXPECT_EQ(board.call_count(BS_GROUP_SPI, BS_SPI_TRANSFER), 8u);
  }
}

TEST_F(Transport, CapacityBelowTenSendsNothing) {
  // Ten bytes are the response header, the least a caller must have room for. The buffer itself
  // has 16, so it is the stated length that is refused, and -1 must not pass as a large unsigned
  // number.
  for (int capacity : {9, 0, -1}) {
    Bytes rsp(16, 0);
    int len = capacity;
    EXPECT_EQ(tpm_transmit_frame(kStartup.data(), 12, rsp.data(), &len), 0x1003u);
  }
  EXPECT_EQ(board.call_count(BS_GROUP_SPI, BS_SPI_TRANSFER), 0u);
  EXPECT_TRUE(board.tpm().exchanges.empty());
}

TEST_F(Transport, FrameLeavesNoLocalityActive) {
  Bytes rsp;
  ASSERT_EQ(send(kStartup, &rsp), 0u) << log_dump();
  EXPECT_EQ(rsp.size(), 10u);
  EXPECT_EQ(rc_of(rsp), 0u);
  // A locality left active would make the next frame find it busy and go through a release and a
  // retry first.
  EXPECT_FALSE(board.tpm().locality0_active);
  ASSERT_EQ(board.tpm().exchanges.size(), 1u);
  EXPECT_EQ(board.tpm().exchanges[0].command, kStartup);
  EXPECT_TRUE(log().empty()) << log_dump();
}

// claimed is the size the simulated TPM puts into the response header in place of the real one;
// lines holds only the error lines expected, not the whole log.
struct SizeCase {
  const char *name;
  uint32_t claimed;
  int capacity;
  uint32_t result;
  Lines lines;
  bool locality_left_active;
};

// GoogleTest finds this overload through the namespace of SizeCase and prints the name in failure
// messages; without it the parameter would be shown as raw bytes.
void PrintTo(const SizeCase &c, std::ostream *os) {
  *os << c.name;
}

class ResponseSize : public TpmTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(ResponseSize, RefusedAfterTheSizeField) {
  const SizeCase &c = GetParam();
  board.tpm().response_size = c.claimed;
  // Only one response carries the false size, so the second frame below gets a true one.
  board.tpm().response_size_times = 1;
  Bytes rsp;
  EXPECT_EQ(send(kStartup, &rsp, c.capacity), c.result);
  Lines errors;
  for (const auto &l : log()) {
    // A match at position 0 makes this a prefix test, which leaves out lines that are not errors.
    if (l.rfind("[ERROR]", 0) == 0) errors.push_back(l);
  }
  EXPECT_EQ(errors, c.lines);
  EXPECT_EQ(board.tpm().locality0_active, c.locality_left_active);
  // Only the six header bytes were taken.
  EXPECT_EQ(board.tpm().response_pos, 6u);

  // The next frame finds locality 0 busy, releases everything and retries once.
  board.clear_log();
  // The frame result and the TPM's own code are separate: the transport succeeds with 0 although
  // the response it delivers carries an error code.
  EXPECT_EQ(send(kStartup, &rsp), 0u);
  EXPECT_EQ(rc_of(rsp), 0x100u);  // the first Startup did reach the TPM
  const size_t releases = count_logged("TPM release all locality.\n");
  // A size below the header already gave the locality up when it was refused, so only the cases
  // too large for the buffer need the release.
  EXPECT_EQ(releases, c.locality_left_active ? 1u : 0u);
}

// 65 is the smallest size that does not fit in 64, and 8 fits but is less than the ten-byte
// header. The lambda turns each name into part of the test's name, so names must be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Tpm, ResponseSize,
                         ::testing::Values(SizeCase{"AboveCapacity",
                                                    65,
                                                    64,
                                                    0x1003,
                                                    {"[ERROR] TPM receive buffer is small! len 0x41, rcvlen 0x40\r\n",
                                                     "[ERROR] Tpm trans frame failed\r\n"},
                                                    true},
                                           // Compared unsigned: a size with the top bit set is not a small number.
                                           SizeCase{
                                               "TopBitSet",
                                               0x80000010u,
                                               64,
                                               0x1003,
                                               {"[ERROR] TPM receive buffer is small! len 0x80000010, rcvlen 0x40\r\n",
                                                "[ERROR] Tpm trans frame failed\r\n"},
                                               true},
                                           SizeCase{"BelowHeader",
                                                    8,
                                                    64,
                                                    0x1003,
                                                    {"[ERROR] TPM response size 0x8 below its header\r\n",
                                                     "[ERROR] Tpm trans frame failed\r\n"},
                                                    false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Transport, BusyLocality) {
  struct Case {
    uint64_t busy_reads;
    uint32_t result;
    size_t releases;
  };
  // Locality 2 reads as requested: every attempt fails until it reads idle.
  const Case cases[] = {{UINT64_MAX, 0x1087, 3}, {3, 0, 3}, {1, 0, 1}};
  for (const Case &c : cases) {
    board.tpm().busy_locality = 2;
    board.tpm().busy_value = 0x83;
    board.tpm().busy_reads = c.busy_reads;
    board.clear_log();
    board.tpm().exchanges.clear();
    Bytes rsp;
    EXPECT_EQ(send(kStartup, &rsp), c.result) << c.busy_reads;
    // Retries happen before the command is sent, so the TPM sees it exactly once, or not at all if
    // no locality was obtained.
    EXPECT_EQ(board.tpm().exchanges.size(), c.result == 0 ? 1u : 0u);
    const size_t releases = count_logged("TPM release all locality.\n");
    EXPECT_EQ(releases, c.releases) << c.busy_reads;
  }
}

TEST_F(Transport, NeverReady) {
  board.tpm().never_ready = true;
  Bytes rsp;
  EXPECT_EQ(send(kStartup, &rsp), 0x1087u);
  // This is the whole log: unlike a busy locality, which also ends in 0x1087, a TPM that does not
  // become ready leads to no release line and no further attempt.
  EXPECT_EQ(log(), (Lines{"[ERROR] TPM locality 0 send command ready error! [0080]\r\n"}));
  EXPECT_FALSE(board.tpm().locality0_active);
  EXPECT_TRUE(board.tpm().exchanges.empty());
}

// The command-ready step after the response fails: the frame still succeeds.
TEST_F(Transport, FinalCommandReadyFailureStillSucceeds) {
  // The script runs when the TPM is given the command, after the first command-ready step has
  // passed, so the flag set here spoils only the step at the end. The empty result leaves the
  // answer to the TPM.
  board.tpm().script = [this](const Bytes &) -> std::optional<Bytes> {
    board.tpm().never_ready = true;
    return std::nullopt;
  };
  Bytes rsp;
  // The response is already complete in the caller's buffer by then, so the late failure is only
  // logged.
  EXPECT_EQ(send(kStartup, &rsp), 0u);
  EXPECT_EQ(rc_of(rsp), 0u);
  EXPECT_EQ(log(), (Lines{"[ERROR] TPM locality 0 send command ready error! [0080]\r\n",
                          "[ERROR] Tpm send commandready fail [1087]\r\n"}));
  EXPECT_FALSE(board.tpm().locality0_active);
}

// A FIFO data read that fails is a failed poll: the byte is read again.
TEST_F(Transport, FailedFifoReadIsRetried) {
  auto &tpm = board.tpm();
  // The model is put directly into the state of a finished command with two bytes waiting, so the
  // byte read can be tested without sending a frame.
  tpm.locality0_active = true;
  tpm.state = sim::TpmTisModel::State::kCompletion;
  tpm.response = {0xAB, 0xCD};
  // Status read: header and data transfers; then the FIFO read's data transfer fails.
  board.fail(BS_GROUP_SPI, BS_SPI_TRANSFER, -5, 3, 1);
  uint8_t b = 0;
  EXPECT_EQ(tpm_fifo_read_byte(&b), 0u);
  // Getting 0xAB here and 0xCD next shows that the failed transfer neither lost a byte nor
  // delivered one twice.
  EXPECT_EQ(b, 0xAB);
  EXPECT_EQ(tpm_fifo_read_byte(&b), 0u);
  EXPECT_EQ(b, 0xCD);
  EXPECT_TRUE(logged("[ERROR] spi transfer failed.[-5]\r\n"));
  // Nothing more to read: the poll gives up without a line.
  board.clear_log();
  EXPECT_EQ(tpm_fifo_read_byte(&b), 0x1087u);
  EXPECT_TRUE(log().empty());
}

TEST_F(Transport, FailingTransfersTimeOut) {
  // Without a number to skip or a count, every transfer fails, so the frame gets no further than
  // requesting the locality.
  board.fail(BS_GROUP_SPI, BS_SPI_TRANSFER, -5);
  Bytes rsp;
  EXPECT_EQ(send(kStartup, &rsp), 0x1087u);
  EXPECT_TRUE(logged("[ERROR] Failed to read tpm for request locality\r\n"));
  EXPECT_TRUE(board.tpm().exchanges.empty());
}

}  // namespace
}  // namespace tpm_test

namespace tpm_test {
namespace {

// A state libtpms wrote: a fresh TPM's, after its first command.
Bytes fresh_tpm_state() {
  sim::SimBoard maker;
  (void)maker.tpm().execute(kStartup);
  // The state is copied out first, so the power cycle cannot change what is returned.
  Bytes state = maker.tpm().nv_state;
  maker.tpm().power_cycle();
  return state;
}

TEST(TpmProfile, FaultsAndStateFromTheProfile) {
  sim::SimBoard board;
  std::string error;
  const std::string dir = ::testing::TempDir();
  const Bytes state = fresh_tpm_state();
  // An empty state means a factory-fresh TPM, so with one the comparison of nv_state below could
  // hold without anything having been loaded.
  ASSERT_FALSE(state.empty());
  std::ofstream(dir + "/state.bin", std::ios::binary)
      .write(reinterpret_cast<const char *>(state.data()), static_cast<std::streamsize>(state.size()));
  // Two bytes, and below half of a real state: files that exist but that libtpms cannot read, used
  // by the refused profiles further down.
  std::ofstream(dir + "/garbage.bin") << "NV";
  std::ofstream(dir + "/cut.bin", std::ios::binary)
      .write(reinterpret_cast<const char *>(state.data()), static_cast<std::streamsize>(state.size() / 2));
  std::ofstream(dir + "/empty.bin");
  ASSERT_TRUE(board.load_profile_text(R"({"tpm_state": "state.bin", "tpm": {"spi_bus": 3, "spi_cs": 1,
      "vendor_id": "0x15D1", "device_id": 27, "wait_states": 4, "never_ready": true,
      "busy_locality": {"locality": 2, "value": "0x83", "reads": 3},
      "response_size": {"size": 65, "times": 1}}})",
                                      dir, &error))
      << error;
  const sim::TpmTisModel &t = board.tpm();
  EXPECT_EQ(t.spi_bus, 3u);
  EXPECT_EQ(t.spi_cs, 1u);
  // Numbers may be given as hex strings or in decimal: 0x15D1 and 27, which is 0x1B, are stored as
  // two 16-bit values, low byte first.
  EXPECT_EQ(t.did_vid, (std::array<uint8_t, 4>{0xD1, 0x15, 0x1B, 0x00}));
  EXPECT_EQ(t.wait_states, 4u);
  EXPECT_TRUE(t.never_ready);
  EXPECT_EQ(t.busy_locality, 2u);
  EXPECT_EQ(t.busy_value, 0x83);
  EXPECT_EQ(t.busy_reads, 3u);
  EXPECT_EQ(t.response_size, 65u);
  EXPECT_EQ(t.response_size_times, 1u);
  EXPECT_EQ(t.nv_state, state);
  // An empty state is a TPM fresh from the factory.
  sim::SimBoard fresh;
  ASSERT_TRUE(fresh.load_profile_text(R"({"tpm_state": "empty.bin"})", dir, &error)) << error;
  EXPECT_TRUE(fresh.tpm().nv_state.empty());

  // Each profile has one mistake, and the error has to name the key or file at fault. Among them,
  // 0x10000 is one more than 16 bits can hold, locality 5 lies past the highest one, 4, and
  // never_ready takes a boolean, not 1.
  const struct {
    const char *text;
    const char *error_part;
  } bad[] = {
      {R"({"tpm": {"wait_states": "many"}})", "tpm.wait_states"},
      {R"({"tpm": {"busy_locality": {"locality": 5}}})", "tpm.busy_locality.locality"},
      {R"({"tpm": {"never_ready": 1}})", "tpm.never_ready"},
      {R"({"tpm": {"vendor_id": "0x10000"}})", "tpm.vendor_id"},
      {R"({"tpm": []})", "tpm: object expected"},
      {R"({"tpm_state": "missing.bin"})", "tpm_state: missing.bin: no such file"},
      {R"({"tpm_state": 7})", "tpm_state: a path"},
      // Checked when the profile loads, not when the boot first reaches the TPM.
      {R"({"tpm_state": "garbage.bin"})", "garbage.bin is not a TPM state libtpms can read"},
      {R"({"tpm_state": "cut.bin"})", "cut.bin is not a TPM state libtpms can read"},
  };
  for (const auto &c : bad) {
    // A new board for each profile, so that nothing set by an earlier one carries over.
    sim::SimBoard other;
    EXPECT_FALSE(other.load_profile_text(c.text, dir, &error)) << c.text;
    EXPECT_NE(error.find(c.error_part), std::string::npos) << c.text << " gave: " << error;
  }
}

// A boot that only sends Startup through the driver. It returns 0 whatever the frame did, so a
// failed outcome cannot come from its return value.
EfiStatus tpm_entry(EfiHandle, EfiSystemTable *) {
  Bytes rsp;
  (void)send(kStartup, &rsp);
  return 0;
}

// Should libtpms fail during a boot all the same, the simulator failed, not
// the loader: no abort that reads as a crash.
TEST_F(Transport, LibtpmsFailingDuringTheBootIsASimulatorFailure) {
  // Setting the bytes directly goes around the check that a profile load makes, so the bad state
  // is first met when the TPM is used.
  board.tpm().nv_state = {'N', 'V'};
  EXPECT_THROW((void)board.tpm().execute(kStartup), std::runtime_error);
  // The failed start leaves the TPM unpowered, so the forked boot has to start it again and meets
  // the same failure there.
  EXPECT_FALSE(board.tpm().powered());
  const sim::RunOutcome out = sim::sim_run_boot_forked(board, tpm_entry);
  EXPECT_EQ(out.end, sim::RunEnd::kSimFailed) << sim::run_end_name(out.end);
}

}  // namespace
}  // namespace tpm_test
