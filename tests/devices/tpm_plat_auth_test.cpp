// The platform hierarchy's new random authorisation.
#include "tests/devices/tpm_fixture.h"

namespace tpm_test {
namespace {

using PlatAuth = TpmTest;

// Checks that tpm_plat_auth_init fetches 32 random bytes and makes them the platform
// authorisation. Success is proved by its effect: an NV read using the empty authorisation works
// before the change and is refused after it. The failure tests script a bad GetRandom answer or
// break the transport, and check that no ChangeAuth follows incomplete random data.
constexpr uint32_t kCcGetRandom = 0x17B;
constexpr uint32_t kCcChangeAuth = 0x129;

// After the change the TPM refuses the empty platform authorisation that
// worked before; a new TPM2_Startup(CLEAR) restores it.
TEST_F(PlatAuth, EmptyAuthorisationRefusedAfterwards) {
  std::string error;
  ASSERT_TRUE(sim::tpm_provision_status_index(board.tpm(), 0x20, &error)) << error;
  start_tpm();
  uint8_t status[2] = {};
  ASSERT_EQ(tpm_nv_read(TPM_STATUS_NV_INDEX, 0, 2, status), 0) << log_dump();
  EXPECT_EQ(status[0], 0x20);

  ASSERT_EQ(tpm_plat_auth_init(), 0) << log_dump();
  EXPECT_TRUE(log().empty()) << log_dump();
  board.tpm().exchanges.clear();
  EXPECT_EQ(tpm_nv_read(TPM_STATUS_NV_INDEX, 0, 2, status), -1);
  ASSERT_EQ(board.tpm().exchanges.size(), 1u);
  const uint32_t rc = rc_of(board.tpm().exchanges[0].response);
  // A session-1 authorisation failure (TPM_RC_AUTH_FAIL or TPM_RC_BAD_AUTH).
  EXPECT_TRUE((rc & ~0xF00u) == 0x08E || (rc & ~0xF00u) == 0x0A2) << std::hex << rc;
  // ChangeAuth is itself authorised with the empty value, so a second call fails until the TPM is
  // restarted.
  EXPECT_EQ(tpm_plat_auth_init(), -1);
  // Either code is possible, so the expected line is built from the response the TPM really gave.
  EXPECT_TRUE(logged("[ERROR] Init auth err, err: 0x" + [&] {
    char t[16];
    std::snprintf(t, sizeof(t), "%x", rc_of(board.tpm().exchanges.back().response));
    return std::string(t);
  }() + "\r\n"));

  board.tpm().power_cycle();
  start_tpm();
  EXPECT_EQ(tpm_nv_read(TPM_STATUS_NV_INDEX, 0, 2, nullptr), 0);
}

TEST_F(PlatAuth, RandomFailures) {
  struct Case {
    const char *name;
    std::optional<Bytes> random_answer;
    bool never_ready;
    Lines lines;
  };
  Bytes sixteen = {0x00, 0x10};
  // Two size bytes and 16 random ones make 18.
  sixteen.resize(18, 0x55);
  // The size field says 32, but only 8 bytes came.
  Bytes short_body = {0x00, 0x20};
  short_body.resize(10, 0x55);
  // The first two cases fail although the response code is 0. The logged length is the size field,
  // so the short response reports 32.
  const Case cases[] = {
      {"sixteen bytes", response(0, sixteen), false, {"[ERROR] Get random err, len: 16, err: 0x0\r\n"}},
      {"short response", response(0, short_body), false, {"[ERROR] Get random err, len: 32, err: 0x0\r\n"}},
      {"refused", response(0x101), false, {"[ERROR] Get random err, len: 0, err: 0x101\r\n"}},
      {"transport",
       std::nullopt,
       true,
       {"[ERROR] TPM locality 0 send command ready error! [0080]\r\n",
        "[ERROR] Send random_get err, err = 0x1087\r\n"}},
  };
  for (const Case &c : cases) {
    board.tpm().power_cycle();
    start_tpm();
    board.tpm().never_ready = c.never_ready;
    board.tpm().script = [&c](const Bytes &cmd) -> std::optional<Bytes> {
      if (command_code(cmd) == kCcGetRandom) return c.random_answer;
      return std::nullopt;
    };
    board.tpm().exchanges.clear();
    board.clear_log();
    EXPECT_EQ(tpm_plat_auth_init(), -1) << c.name;
    EXPECT_EQ(log(), c.lines) << c.name;
    // Without a full 32 bytes the old authorisation must stay in place.
    for (const auto &e : board.tpm().exchanges) EXPECT_NE(command_code(e.command), kCcChangeAuth) << c.name;
  }
}

TEST_F(PlatAuth, ChangeAuthTransportFailure) {
  start_tpm();
  board.tpm().script = [this](const Bytes &cmd) -> std::optional<Bytes> {
    // Set only when ChangeAuth arrives, so the GetRandom before it is answered normally. The
    // oversized claim surfaces as transport code 0x1003.
    if (command_code(cmd) == kCcChangeAuth) board.tpm().response_size = 0x200;
    return std::nullopt;
  };
  EXPECT_EQ(tpm_plat_auth_init(), -1);
  EXPECT_TRUE(logged("[ERROR] Send change auth err, err = 0x1003\r\n")) << log_dump();
}

}  // namespace
}  // namespace tpm_test
