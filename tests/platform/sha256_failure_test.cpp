// sha256_calc when OpenSSL fails: this executable's own SHA256_Init,
// SHA256_Update and SHA256_Final take the place of libcrypto's, so each step
// can be failed.
#define OPENSSL_SUPPRESS_DEPRECATED 1
#include <openssl/sha.h>

#include <cstring>

#include "platform/platform.h"
#include "tests/platform/platform_fixture.h"

namespace {
int g_fail_step = 0;  // 1 init, 2 final, 3 update
}  // namespace

extern "C" int SHA256_Init(SHA256_CTX *c) {
  if (g_fail_step == 1) return 0;
  std::memset(c, 0, sizeof(*c));
  return 1;
}

extern "C" int SHA256_Update(SHA256_CTX *, const void *, size_t) {
  return g_fail_step == 3 ? 0 : 1;
}

extern "C" int SHA256_Final(unsigned char *md, SHA256_CTX *) {
  if (g_fail_step == 2) return 0;
  std::memset(md, 0x11, SHA256_DIGEST_LENGTH);
  return 1;
}

namespace {

class Sha256FailureTest : public PlatformTest {};

TEST_F(Sha256FailureTest, AFailedStepLeavesNoDigestBehind) {
  for (int step : {1, 2, 3}) {
    g_fail_step = step;
    board().clear_captures();
    uint8_t out[SHA256_DIGEST_LEN];
    std::memset(out, 0xA5, sizeof(out));
    sha256_calc("abc", 3, out);
    for (uint8_t b : out) ASSERT_EQ(b, 0) << step;
    EXPECT_EQ(log(), Lines{"[ERROR] Sha256 calc failed\r\n"}) << step;
  }
  g_fail_step = 0;
  uint8_t out[SHA256_DIGEST_LEN] = {};
  sha256_calc("abc", 3, out);
  EXPECT_EQ(out[0], 0x11);
}

}  // namespace
