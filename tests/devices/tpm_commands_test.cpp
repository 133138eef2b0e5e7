// Every command image as it reaches the TIS model, byte for byte, and the
// real TPM's answer to it.
#include <openssl/sha.h>

#include "tests/devices/tpm_fixture.h"

namespace tpm_test {
namespace {

using Commands = TpmTest;

const Bytes kNvRead = {0x80, 0x02, 0x00, 0x00, 0x00, 0x23, 0x00, 0x00, 0x01, 0x4E, 0x40, 0x00,
                       0x00, 0x0C, 0x01, 0x50, 0x00, 0x18, 0x00, 0x00, 0x00, 0x09, 0x40, 0x00,
                       0x00, 0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00};
const Bytes kNvWriteBit = {0x80, 0x02, 0x00, 0x00, 0x00, 0x25, 0x00, 0x00, 0x01, 0x37, 0x40, 0x00, 0x00,
                           0x0C, 0x01, 0x50, 0x00, 0x18, 0x00, 0x00, 0x00, 0x09, 0x40, 0x00, 0x00, 0x09,
                           0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x20, 0x00, 0x00, 0x00};
const Bytes kProbe = {0x00, 0xC1, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x50};
const Bytes kGetTestResult = {0x00, 0xC1, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x54};
const Bytes kSelfTest = {0x80, 0x01, 0x00, 0x00, 0x00, 0x0B, 0x00, 0x00, 0x01, 0x43, 0x01};
const Bytes kGetRandom = {0x80, 0x01, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x01, 0x7B, 0x00, 0x20};
const Bytes kChangeAuthHead = {0x80, 0x02, 0x00, 0x00, 0x00, 0x3D, 0x00, 0x00, 0x01, 0x29, 0x40, 0x00, 0x00, 0x0C, 0x00,
                               0x00, 0x00, 0x09, 0x40, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20};
const Bytes kPcrExtendHead = {0x80, 0x02, 0x00, 0x00, 0x00, 0x41, 0x00, 0x00, 0x01, 0x82, 0x00,
                              0x00, 0x00, 0x0D, 0x00, 0x00, 0x00, 0x09, 0x40, 0x00, 0x00, 0x09,
                              0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x0B};
const Bytes kPcrRead13 = {0x80, 0x01, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x01, 0x7E,
                          0x00, 0x00, 0x00, 0x01, 0x00, 0x0B, 0x03, 0x00, 0x20, 0x00};

Bytes concat(Bytes a, const Bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The bring-up of a TPM whose status bit is still clear sends every one of
// its commands; each succeeds (the probe gets the TPM 2.0's bad-tag answer).
TEST_F(Commands, BringUpImages) {
  std::string error;
  ASSERT_TRUE(sim::tpm_provision_status_index(board.tpm(), 0x00, &error)) << error;
  const TpmConfig cfg = {1, 1, 0, 0, 0};
  ASSERT_EQ(tpm_init(&cfg), 0) << log_dump();
  const auto &ex = board.tpm().exchanges;
  ASSERT_EQ(ex.size(), 6u) << log_dump();
  EXPECT_EQ(ex[0].command, kStartup);
  EXPECT_EQ(ex[1].command, kNvRead);
  EXPECT_EQ(ex[2].command, kNvRead);
  EXPECT_EQ(ex[3].command, kNvWriteBit);
  EXPECT_EQ(ex[4].command, kProbe);
  EXPECT_EQ(ex[5].command, kSelfTest);
  for (size_t i : {0u, 1u, 2u, 3u, 5u}) EXPECT_EQ(rc_of(ex[i].response), 0u) << i;
  EXPECT_EQ(ex[4].response, (Bytes{0x00, 0xC4, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x1E}));
  // The read that found the bit clear returned the two stored bytes.
  EXPECT_EQ(Bytes(ex[1].response.begin() + 14, ex[1].response.begin() + 18), (Bytes{0x00, 0x02, 0x00, 0x00}));
}

TEST_F(Commands, PlatformAuthImages) {
  start_tpm();
  ASSERT_EQ(tpm_plat_auth_init(), 0) << log_dump();
  const auto &ex = board.tpm().exchanges;
  ASSERT_EQ(ex.size(), 2u);
  EXPECT_EQ(ex[0].command, kGetRandom);
  ASSERT_EQ(ex[0].response.size(), 44u);
  EXPECT_EQ(rc_of(ex[0].response), 0u);
  // newAuth is the 32 random bytes of the GetRandom response.
  EXPECT_EQ(ex[1].command, concat(kChangeAuthHead, Bytes(ex[0].response.begin() + 12, ex[0].response.end())));
  EXPECT_EQ(rc_of(ex[1].response), 0u);
}

TEST_F(Commands, MeasurementImages) {
  start_tpm();
  uint8_t digest[32];
  const char kFile[] = "kernel";
  SHA256(reinterpret_cast<const uint8_t *>(kFile), 6, digest);
  TpmExtendList list = {"os", 1, 13, {{"kernel", digest, 1}, {}, {}}};
  ASSERT_EQ(tpm_extend_file_hash(&list), 0u) << log_dump();
  const auto &ex = board.tpm().exchanges;
  ASSERT_EQ(ex.size(), 2u);
  EXPECT_EQ(ex[0].command, concat(kPcrExtendHead, Bytes(digest, digest + 32)));
  EXPECT_EQ(rc_of(ex[0].response), 0u);
  EXPECT_EQ(ex[1].command, kPcrRead13);
  EXPECT_EQ(rc_of(ex[1].response), 0u);
}

TEST_F(Commands, PcrReadSelectsOneBit) {
  start_tpm();
  uint8_t digest[32] = {1};
  // PCRs 17 to 20 take extends from higher localities only.
  for (uint32_t pcr : {0u, 7u, 8u, 15u, 16u}) {
    board.tpm().exchanges.clear();
    TpmExtendList list = {"os", 1, pcr, {{"f", digest, 1}, {}, {}}};
    ASSERT_EQ(tpm_extend_file_hash(&list), 0u) << pcr << log_dump();
    const Bytes &read = board.tpm().exchanges.at(1).command;
    Bytes select(read.begin() + 17, read.end());
    Bytes want(3, 0);
    want[pcr / 8] = static_cast<uint8_t>(1u << (pcr % 8));
    EXPECT_EQ(select, want) << pcr;
    EXPECT_EQ(read[13 - 4], 0x7E);
  }
}

// NV data is taken only from bytes the response carried: a data size that
// points past the response's end is refused and the caller's buffer kept.
TEST_F(Commands, NvReadDataMustLieInsideTheResponse) {
  struct Case {
    const char *name;
    Bytes body;  // after the header: parameter size, data size, data
    int rc;
    Bytes out;
  };
  const Case cases[] = {
      {"both bytes", {0x00, 0x00, 0x00, 0x04, 0x00, 0x02, 0x61, 0x62}, 0, {0x61, 0x62}},
      {"one byte of two", {0x00, 0x00, 0x00, 0x04, 0x00, 0x02, 0x61}, -1, {0xEE, 0xEE}},
      {"no data after the size", {0x00, 0x00, 0x00, 0x04, 0x00, 0x02}, -1, {0xEE, 0xEE}},
      {"size field cut", {0x00, 0x00, 0x00, 0x04, 0x00}, -1, {0xEE, 0xEE}},
      {"other size", {0x00, 0x00, 0x00, 0x05, 0x00, 0x03, 0x61, 0x62, 0x63}, -1, {0xEE, 0xEE}},
  };
  start_tpm();
  for (const Case &c : cases) {
    board.tpm().script = [&c](const Bytes &cmd) -> std::optional<Bytes> {
      if (command_code(cmd) == 0x14E) return response(0, c.body, 0x8002);
      return std::nullopt;
    };
    board.clear_log();
    uint8_t out[2] = {0xEE, 0xEE};
    EXPECT_EQ(tpm_nv_read(TPM_STATUS_NV_INDEX, 0, 2, out), c.rc) << c.name;
    EXPECT_EQ(Bytes(out, out + 2), c.out) << c.name;
    const Lines want = c.rc == 0 ? Lines{} : Lines{"[ERROR] Receive buffer size is not euqal to require size...\r\n"};
    EXPECT_EQ(log(), want) << c.name;
  }
}

// libtpms itself answers the 1.2 probe otherwise than a TPM 2.0 chip; the
// TIS model answers non-2.0 tags as the chip does and passes the rest on.
TEST_F(Commands, ProbeAnsweredAsTheChipDoes) {
  start_tpm();
  EXPECT_EQ(rc_of(board.tpm().execute(kProbe)), 0x84u);
  const TpmConfig cfg = {1, 1, 0, 0, 0};
  ASSERT_EQ(tpm_init(&cfg), 0) << log_dump();
  const auto &ex = board.tpm().exchanges;
  ASSERT_GE(ex.size(), 2u);
  EXPECT_EQ(ex[ex.size() - 2].command, kProbe);
  EXPECT_EQ(ex[ex.size() - 2].response, (Bytes{0x00, 0xC4, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x1E}));
  // A TPM 2.0 command after it reached libtpms: TPM_RC_INITIALIZE for the second Startup.
  EXPECT_EQ(rc_of(ex[0].response), 0x100u);
  EXPECT_TRUE(logged("Tpm has been startup\r\n"));
}

// The TPM 1.2 test-result command follows a probe that a TPM 1.2 answered.
TEST_F(Commands, GetTestResultImage) {
  start_tpm();
  board.tpm().script = [](const Bytes &cmd) -> std::optional<Bytes> {
    if (cmd == kProbe || cmd == kGetTestResult) return response(0, {}, 0x00C4);
    return std::nullopt;
  };
  const TpmConfig cfg = {1, 1, 0, 0, 0};
  ASSERT_EQ(tpm_init(&cfg), 0) << log_dump();
  const auto &ex = board.tpm().exchanges;
  ASSERT_GE(ex.size(), 2u);
  EXPECT_EQ(ex[ex.size() - 2].command, kProbe);
  EXPECT_EQ(ex.back().command, kGetTestResult);
}

}  // namespace
}  // namespace tpm_test
