// The signed boot with one of OpenSSL's own allocations failing at a time,
// as on the board, where libcrypto allocates from the board heap: a package
// whose signer the device CRL run revokes, carrying its own older CRLs that
// do not, is never accepted, in either area mode; the good package either
// passes or is refused, and no block is left on the board heap.
#include <gtest/gtest.h>

#include "tests/boot/check/signed_boot_fixture.h"
#include "tests/sigil_openssl_faults/openssl_heap.h"

namespace boot_test {
namespace {

struct Case {
  const char *name;
  const char *package;
  bool good;
  uint64_t orv;  // sb_sig_board_crl_orv: 1 checks both areas, newer first
};

void PrintTo(const Case &c, std::ostream *os) {
  *os << c.name;
}

const Case kCases[] = {
    {"RevokedBootArea", "ospkg-old-revoked.bin", false, 0},
    {"RevokedBothAreas", "ospkg-old-revoked.bin", false, 1},
    {"GoodBootArea", "ospkg-old.bin", true, 0},
    {"GoodBothAreas", "ospkg-old.bin", true, 1},
};

class SignedOpenSslFaultTest : public SignedBootTest, public ::testing::WithParamInterface<Case> {};

TEST_P(SignedOpenSslFaultTest, OnlyTheGoodPackageEverPasses) {
  const Case &c = GetParam();
  ASSERT_TRUE(openssl_heap::installed());
  const Bytes pkg = fixture(c.package);
  board.pcf().numbers["sb_sig_board_crl_orv"] = c.orv;
  // The first check sets up OpenSSL's lasting state; the count starts after it.
  ASSERT_EQ(check(pkg, BOOT_FILE_OSPKG) == 0, c.good) << log_dump();
  uint64_t n = 1;
  for (; n < 1000000; ++n) {
    const std::string what = "OpenSSL allocation " + std::to_string(n);
    board.clear_log();
    const uint64_t live = board.heap().stats.live_blocks;
    openssl_heap::reset();
    openssl_heap::fail_nth(n);
    const uint32_t r = check(pkg, BOOT_FILE_OSPKG);
    const bool hit = openssl_heap::failure_hit();
    openssl_heap::reset();
    EXPECT_EQ(board.heap().stats.live_blocks, live) << what;
    if (!c.good) EXPECT_NE(r, 0u) << what << " let the revoked signer pass\n" << log_dump();
    if (!hit) {
      EXPECT_EQ(r == 0, c.good) << what << "\n" << log_dump();
      break;
    }
    if (HasFailure()) return;
  }
  EXPECT_GT(n, 100u);
}

INSTANTIATE_TEST_SUITE_P(Packages, SignedOpenSslFaultTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace boot_test
