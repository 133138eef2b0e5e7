// A secure simulated board whose four flash CRL areas (both signature
// layouts, main and back) hold the device CRL run of the signed fixtures,
// for whole signature checks of OS files with the real signature library.
#ifndef TESSARIN_TESTS_BOOT_CHECK_SIGNED_BOOT_FIXTURE_H
#define TESSARIN_TESTS_BOOT_CHECK_SIGNED_BOOT_FIXTURE_H

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "loader/boot/check/cms_verify.h"
#include "tests/boot/boot_fixture.h"

namespace boot_test {

constexpr uint64_t kArea0 = 0x300000, kArea1 = 0x340000;
constexpr uint64_t kPssArea0 = 0x380000, kPssArea1 = 0x3C0000;
constexpr uint32_t kAreaSize = 0x4000;

inline Bytes fixture(const std::string &name) {
  std::ifstream in(std::string(TESSARIN_SIGNED_FIXTURES) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

class SignedBootTest : public BootFixture {
 protected:
  Bytes device_crl = fixture("device-crl.der");

  void SetUp() override {
    BootFixture::SetUp();
    board.board_is_secure = 1;
    g_crl_to_kernel = CrlBlob{0, nullptr};
    g_crl_to_kernel_ready = 0;
    board.nor().image.resize(8u << 20);
    board.pcf().arrays["sb_sig_crl_area"] = {kArea0, kArea1};
    board.pcf().numbers["sb_sig_crl_area_size"] = kAreaSize;
    board.pcf().arrays["sb_sig_pss_crl_area"] = {kPssArea0, kPssArea1};
    board.pcf().numbers["sb_sig_pss_crl_area_size"] = kAreaSize;
    // Both layouts' areas hold the device CRL run behind some unread bytes.
    for (uint64_t a : {kArea0, kArea1, kPssArea0, kPssArea1}) put_area(a, device_crl);
  }
  void put_area(uint64_t offset, const Bytes &run, uint32_t pos = 0x100) {
    auto &img = board.nor().image.bytes;
    std::fill(img.begin() + offset, img.begin() + offset + kAreaSize, 0xFF);
    std::copy(run.begin(), run.end(), img.begin() + offset + pos);
  }
  void erase_area(uint64_t offset) { put_area(offset, {}); }
  uint32_t check(const Bytes &file, uint32_t type = BOOT_FILE_KERNEL) {
    put_file(type, file);
    return bootfile_check_with(&ctx, type, false);
  }
};

}  // namespace boot_test

#endif
