// sha256_calc against FIPS 180 vectors and the system's sha256sum.
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "platform/platform.h"
#include "tests/platform/platform_fixture.h"

namespace {

// Checks sha256_calc against fixed digests, against the external sha256sum program on random data,
// and on null pointers. The first two tests go through digest_of, which hashes into a patterned
// buffer and turns the result into text with hex. The log captured by the fixture's board then
// shows whether a call reported an error.
class Sha256Test : public PlatformTest {};

// High nibble first and in lower case, so byte 0xBA becomes "ba", the form sha256sum prints.
std::string hex(const uint8_t *d) {
  static const char *kDigits = "0123456789abcdef";
  std::string s;
  for (uint32_t i = 0; i < SHA256_DIGEST_LEN; ++i) {
    s.push_back(kDigits[d[i] >> 4]);
    s.push_back(kDigits[d[i] & 15]);
  }
  return s;
}

// The output starts as a pattern so an unwritten digest cannot pass.
std::string digest_of(const void *data, uint64_t len) {
  uint8_t out[SHA256_DIGEST_LEN];
  std::memset(out, 0xA5, sizeof(out));
  sha256_calc(data, len, out);
  return hex(out);
}

TEST_F(Sha256Test, Fips180Vectors) {
  struct Vector {
    std::string message;
    const char *digest;
  };
  // The 56-byte message needs a second block: with the 0x80 byte and the 8-byte length it comes to
  // 65 bytes, one more than a block holds.
  const Vector vectors[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto &v : vectors) {
    EXPECT_EQ(digest_of(v.message.data(), v.message.size()), v.digest) << v.message.size();
  }
  EXPECT_TRUE(log().empty());
}

TEST_F(Sha256Test, MatchesSha256sumOnRandomData) {
  std::mt19937 rng(20261221);
  std::string data(70001, '\0');
  for (auto &c : data) c = static_cast<char>(rng());
  // Per process: test runs of several build trees may share the temporary folder.
  std::string path = ::testing::TempDir() + "/sha256_input." + std::to_string(getpid()) + ".bin";
  FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), f), data.size());
  std::fclose(f);
  FILE *p = popen(("sha256sum " + path).c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[128] = {};
  ASSERT_NE(std::fgets(line, sizeof(line), p), nullptr);
  pclose(p);
  std::remove(path.c_str());
  EXPECT_EQ(digest_of(data.data(), data.size()), std::string(line, 64));
}

TEST_F(Sha256Test, NullPointersAreReportedAndNothingIsWritten) {
  uint8_t out[SHA256_DIGEST_LEN];
  std::memset(out, 0xA5, sizeof(out));
  sha256_calc(nullptr, 3, out);
  sha256_calc("abc", 3, nullptr);
  // The pattern survives, so a refused call doesn't clear the output either.
  for (uint8_t b : out) ASSERT_EQ(b, 0xA5);
  EXPECT_EQ(log(), (Lines{"[ERROR] Input para is err\r\n", "[ERROR] Input para is err\r\n"}));
  EXPECT_EQ(console(), log());
}

}  // namespace
