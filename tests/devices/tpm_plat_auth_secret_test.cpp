// Where the new platform authorisation goes: this executable is linked with
// OPENSSL_cleanse, memcpy_s and memset_s wrapped (-Wl,--wrap), so it sees
// every buffer the driver cleanses, with its bytes before and after, and can
// make the copy or the clear of the random value fail.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "loader/devices/tpm_cmd.h"
#include "tests/devices/tpm_fixture.h"

extern "C" {
void __real_OPENSSL_cleanse(void *ptr, size_t len);
int __real_memcpy_s(void *dest, size_t destMax, const void *src, size_t count);
int __real_memset_s(void *dest, size_t destMax, size_t count);
}

namespace tpm_test {
namespace {

struct Cleansed {
  Bytes before;
  bool zero_after;
};

std::vector<Cleansed> g_cleansed;
// Calls of this shape fail as a copy or clear that does not fit would.
bool g_fail_copy = false;
bool g_fail_clear = false;
int g_copy_rc = 0;
int g_clear_rc = 0;

}  // namespace
}  // namespace tpm_test

extern "C" void __wrap_OPENSSL_cleanse(void *ptr, size_t len) {
  const uint8_t *p = static_cast<const uint8_t *>(ptr);
  tpm_test::Cleansed c{tpm_test::Bytes(p, p + len), false};
  __real_OPENSSL_cleanse(ptr, len);
  c.zero_after = std::all_of(p, p + len, [](uint8_t b) { return b == 0; });
  tpm_test::g_cleansed.push_back(std::move(c));
}

// The random value's copy into the command: 32 bytes into 32.
extern "C" int __wrap_memcpy_s(void *dest, size_t destMax, const void *src, size_t count) {
  if (tpm_test::g_fail_copy && destMax == TPM_PLAT_AUTH_LEN && count == TPM_PLAT_AUTH_LEN) {
    tpm_test::g_copy_rc = __real_memcpy_s(dest, destMax, src, count + 1);
    return tpm_test::g_copy_rc;
  }
  return __real_memcpy_s(dest, destMax, src, count);
}

// The clear of the GetRandom response: its whole capacity.
extern "C" int __wrap_memset_s(void *dest, size_t destMax, size_t count) {
  if (tpm_test::g_fail_clear && destMax == TPM_CAP_RANDOM && count == TPM_CAP_RANDOM) {
    // A size out of range: refused with the buffer left as it was.
    tpm_test::g_clear_rc = __real_memset_s(dest, 0, count);
    return tpm_test::g_clear_rc;
  }
  return __real_memset_s(dest, destMax, count);
}

namespace tpm_test {
namespace {

constexpr uint32_t kCcGetRandom = 0x17B;
constexpr uint32_t kCcChangeAuth = 0x129;

class PlatAuthSecret : public TpmTest {
 protected:
  PlatAuthSecret() { reset(); }
  ~PlatAuthSecret() override { reset(); }
  static void reset() {
    g_cleansed.clear();
    g_fail_copy = g_fail_clear = false;
    g_copy_rc = g_clear_rc = 0;
  }

  const sim::TpmExchange *sent(uint32_t code) {
    for (const auto &e : board.tpm().exchanges)
      if (command_code(e.command) == code) return &e;
    return nullptr;
  }
  // A buffer of len bytes, zero after its cleanse, that began with prefix.
  static bool cleansed_holding(size_t len, const Bytes &prefix) {
    return std::any_of(g_cleansed.begin(), g_cleansed.end(), [&](const Cleansed &c) {
      return c.before.size() == len && c.zero_after && prefix.size() <= len &&
             std::equal(prefix.begin(), prefix.end(), c.before.begin());
    });
  }
};

// On every path the response buffer (128 bytes) and the command (61 bytes)
// are cleansed after use, and each held what the TPM answered or was sent.
TEST_F(PlatAuthSecret, RandomValueCleansedOnEveryPath) {
  Bytes sixteen = {0x00, 0x10};
  sixteen.resize(18, 0x55);
  struct Case {
    const char *name;
    bool fail_copy, fail_clear;
    std::optional<Bytes> random_answer;  // none: the TPM's own
    bool refuse_change;
    int rc;
    bool change_sent;
  };
  const Case cases[] = {
      {"accepted", false, false, std::nullopt, false, 0, true},
      {"change refused", false, false, std::nullopt, true, -1, true},
      {"sixteen random bytes", false, false, response(0, sixteen), false, -1, false},
      // A copy that failed must not send an authorisation of zeros.
      {"copy fails", true, false, std::nullopt, false, -1, false},
      {"clear fails", false, true, std::nullopt, false, -1, false},
      {"both fail", true, true, std::nullopt, false, -1, false},
  };
  for (const Case &c : cases) {
    board.tpm().power_cycle();
    start_tpm();
    reset();
    g_fail_copy = c.fail_copy;
    g_fail_clear = c.fail_clear;
    board.tpm().script = [&c](const Bytes &cmd) -> std::optional<Bytes> {
      if (command_code(cmd) == kCcGetRandom) return c.random_answer;
      if (command_code(cmd) == kCcChangeAuth && c.refuse_change) return response(0x9A2, {}, 0x8002);
      return std::nullopt;
    };
    board.tpm().exchanges.clear();
    board.clear_log();
    EXPECT_EQ(tpm_plat_auth_init(), c.rc) << c.name << log_dump();

    const sim::TpmExchange *random = sent(kCcGetRandom);
    ASSERT_NE(random, nullptr) << c.name;
    const sim::TpmExchange *change = sent(kCcChangeAuth);
    EXPECT_EQ(change != nullptr, c.change_sent) << c.name;
    if (change != nullptr) {
      // The command buffer held the value it sent, and holds it no longer.
      EXPECT_TRUE(cleansed_holding(TPM_CMD_CHANGE_AUTH_LEN, change->command)) << c.name;
    } else {
      uint8_t head[TPM_CMD_CHANGE_AUTH_LEN];
      tpm_cmd_change_auth_header(head);
      EXPECT_TRUE(cleansed_holding(TPM_CMD_CHANGE_AUTH_LEN, Bytes(head, head + TPM_CMD_CHANGE_AUTH_NEW_AUTH)))
          << c.name;
    }
    // Unless the clear succeeded, the response buffer still held the answer
    // when it was cleansed; after a clear it is zero either way.
    const bool cleared = !c.fail_clear && !c.random_answer;
    const Bytes held = cleared ? Bytes(TPM_CAP_RANDOM, 0) : random->response;
    EXPECT_TRUE(cleansed_holding(TPM_CAP_RANDOM, held)) << c.name;
    if (c.fail_copy || c.fail_clear) {
      char line[96];
      std::snprintf(line, sizeof(line), "[ERROR] Copy and clear random err, err = 0x%x\r\n", g_copy_rc + g_clear_rc);
      EXPECT_EQ(log(), Lines{line}) << c.name;
      EXPECT_NE(g_copy_rc + g_clear_rc, 0) << c.name;
    }
  }
}

}  // namespace
}  // namespace tpm_test
