// The file check over one generated file and its mutations, the length
// bound, the digest with padding, and when signatures are demanded.
#include <gtest/gtest.h>

#include <functional>

#include "tests/boot/boot_fixture.h"
#include "loader/boot/check/cc_head.h"
#include "loader/devices/tpm.h"

namespace boot_test {
namespace {

constexpr uint32_t kFail = 0xFFFFFFFFu;

// Keep the head sound after a test changed one of its fields.
void fix_head_crc(Bytes &f) {
  osfile::put_be32(f, 4, osfile::crc16_xmodem(f.data() + 8, 344));
}

class FileCheckTest : public BootFixture {
 protected:
  Bytes kernel_file(size_t n = 1001, uint32_t kind = 0) {
    return osfile::build_simple(payload(n), osfile::kKernelId, kind, 0x77);
  }
  uint32_t check(const Bytes &file, uint32_t type = BOOT_FILE_KERNEL, bool measure = false) {
    put_file(type, file);
    return bootfile_check_with(&ctx, type, measure);
  }
};

TEST_F(FileCheckTest, MutationTable) {
  struct Case {
    const char *what;
    std::function<void(Bytes &)> mutate;
    bool fix_crcs;
    const char *line;  // a line the refusal writes (null: passes)
  } cases[] = {
      {"good file", [](Bytes &) {}, false, nullptr},
      {"head crc wrong", [](Bytes &f) { f[7] ^= 1; }, false, "[ERROR] cc head check failed [8140000c]\r\n"},
      {"head crc high half 1", [](Bytes &f) { f[5] = 1; }, false, "[ERROR] cc head check failed [8140000c]\r\n"},
      {"head field changed", [](Bytes &f) { f[200] ^= 0x40; }, false, "[ERROR] cc head check failed [8140000c]\r\n"},
      {"all-zero head", [](Bytes &f) { std::fill(f.begin(), f.begin() + 352, 0); }, false,
       "[ERROR] Cc head(0x160) is all 0\n"},
      {"data crc wrong",
       [](Bytes &f) {
         f[347] ^= 1;
         fix_head_crc(f);
       },
       false, "[ERROR] check crc16 error"},
      {"data byte changed", [](Bytes &f) { f[400] ^= 1; }, false, "[ERROR] check crc16 error"},
      {"data crc high half set",
       [](Bytes &f) {
         f[344] = 0x80;
         fix_head_crc(f);
       },
       false, "[ERROR] check crc16 error"},
      {"data_len 0xFFFFFFFF", [](Bytes &f) { osfile::put_be32(f, 340, 0xFFFFFFFFu); }, true,
       "[ERROR] Invalid file len=0x0, max size 0x200000\r\n"},
      {"data_len 0", [](Bytes &f) { osfile::put_be32(f, 340, 0); }, true,
       "[ERROR] Invalid file len=0x0, max size 0x200000\r\n"},
      {"data_len beyond max_size", [](Bytes &f) { osfile::put_be32(f, 340, 0x200001); }, true,
       "[ERROR] Invalid file len=0x200001, max size 0x200000\r\n"},
      {"file one byte beyond the region", [](Bytes &f) { osfile::put_be32(f, 340, 0x200000 - 351); }, true,
       "[ERROR] Invalid file len=0x1ffea1, max size 0x200000\r\n"},
      {"all-zero data", [](Bytes &f) { std::fill(f.begin() + 352, f.end(), 0); }, true, "[ERROR] Cc file is all 0\n"},
      {"kind 0xABCD1234", [](Bytes &f) { osfile::put_be32(f, 0, 0xABCD1234u); }, true, nullptr},
  };
  for (const auto &c : cases) {
    board.clear_log();
    Bytes f = kernel_file();
    c.mutate(f);
    if (c.fix_crcs) osfile::fix_crcs(f);
    uint32_t r = check(f);
    EXPECT_EQ(r, c.line != nullptr ? kFail : 0u) << c.what << "\n" << log_dump();
    if (c.line != nullptr) EXPECT_TRUE(logged_part(c.line)) << c.what << "\n" << log_dump();
  }
}

TEST_F(FileCheckTest, LengthBoundAtTheRegionEnd) {
  uint64_t room = ctx.files[BOOT_FILE_KERNEL].max_size - 4;  // not a multiple of 8
  ctx.files[BOOT_FILE_KERNEL].max_size = room;
  // Exactly fills the region: passes without measurement.
  EXPECT_EQ(check(kernel_file(room - 352)), 0u) << log_dump();
  // With measurement the padding to 8 bytes would leave the region.
  EXPECT_EQ(check(kernel_file(room - 352), BOOT_FILE_KERNEL, true), kFail);
  EXPECT_EQ(check(kernel_file(room - 356), BOOT_FILE_KERNEL, true), 0u) << log_dump();
}

TEST_F(FileCheckTest, DigestCoversHeadAndPadding) {
  Bytes f = kernel_file(1001);
  uint64_t addr = ctx.files[BOOT_FILE_KERNEL].load_addr;
  put(addr + f.size(), Bytes(16, 0xAA));
  ASSERT_EQ(check(f, BOOT_FILE_KERNEL, true), 0u) << log_dump();
  Bytes covered = f;
  covered.resize(1360, 0);
  auto expect = osfile::sha256(covered.data(), covered.size());
  EXPECT_EQ(0, std::memcmp(ctx.files[BOOT_FILE_KERNEL].sha256, expect.data(), 32));
  EXPECT_EQ(get(addr + f.size(), 7), Bytes(7, 0));
  EXPECT_EQ(get(addr + 1360, 1), Bytes(1, 0xAA));
  EXPECT_TRUE(logged("Generate kernel hash\r\n"));
  EXPECT_TRUE(logged("type: 1, len: 1360, pad: 7.\r\n"));
}

// The boot's measurement flag is the TPM configuration's first word.
TEST_F(FileCheckTest, MeasurementFollowsTheTpmFlag) {
  put_file(BOOT_FILE_KERNEL, kernel_file());
  EXPECT_EQ(bootfile_check(&ctx, BOOT_FILE_KERNEL), 0u);
  EXPECT_FALSE(logged("Generate kernel hash\r\n"));
  const TpmConfig saved = g_tpm_config;
  g_tpm_config.is_tpm_extend_en = 1;
  EXPECT_EQ(bootfile_check(&ctx, BOOT_FILE_KERNEL), 0u);
  g_tpm_config = saved;
  EXPECT_TRUE(logged("Generate kernel hash\r\n"));
}

TEST_F(FileCheckTest, DigestOfTypeZeroCoversDataOnly) {
  ctx.files[0].load_addr = kLoadAddr[0];
  ctx.files[0].max_size = kMaxSize;
  Bytes f = kernel_file(1000);
  ASSERT_EQ(check(f, 0, true), 0u) << log_dump();
  auto expect = osfile::sha256(f.data() + 352, 1000);
  EXPECT_EQ(0, std::memcmp(ctx.files[0].sha256, expect.data(), 32));
  EXPECT_TRUE(logged("type: 0, len: 1000, pad: 0.\r\n"));
}

TEST_F(FileCheckTest, RefusesBadTypeAndMissingAddress) {
  EXPECT_EQ(bootfile_check_with(&ctx, 5, false), kFail);
  ctx.files[BOOT_FILE_INITRD].load_addr = 0;
  EXPECT_EQ(bootfile_check_with(&ctx, BOOT_FILE_INITRD, false), kFail);
  ctx.files[BOOT_FILE_INITRD].load_addr = 0x10;  // not backed by memory
  EXPECT_EQ(bootfile_check_with(&ctx, BOOT_FILE_INITRD, false), kFail);
}

TEST_F(FileCheckTest, CrlHandOffKind) {
  board.pcf().numbers["crl_to_kernel_enable"] = 1;
  EXPECT_EQ(check(kernel_file(100, 0xABCD1234u), BOOT_FILE_DTB), 0u);
  EXPECT_EQ(g_crl_to_kernel_allowed, 1u);
  board.pcf().numbers["crl_to_kernel_enable"] = 2;
  EXPECT_EQ(check(kernel_file(100, 0x1), BOOT_FILE_DTB), 0u);
  EXPECT_EQ(g_crl_to_kernel_allowed, 1u);
  EXPECT_EQ(check(kernel_file(100, 0xABCD1234u), BOOT_FILE_DTB), 0u);
  EXPECT_EQ(g_crl_to_kernel_allowed, 0u);
  EXPECT_EQ(check(kernel_file(100, 0x1), BOOT_FILE_DTB), 0u);
  EXPECT_EQ(g_crl_to_kernel_allowed, 0u);
}

TEST_F(FileCheckTest, NotSecureBoardSkipsSignatures) {
  // Only an answer of exactly 0 makes the board not secure; the others are
  // failed queries (DemandedSignatureCannotPassUnverified).
  for (uint32_t answer : {0u}) {
    board.clear_log();
    g_sig_verify_need = -1;
    board.board_is_secure = answer;
    EXPECT_EQ(check(kernel_file()), 0u) << answer;
    EXPECT_TRUE(logged("No need to verify sig\r\n")) << answer;
    EXPECT_EQ(g_sig_verify_need, 0) << answer;
    EXPECT_TRUE(logged_part("Check kernel cost time: ")) << answer;
  }
}

// No verifier is built in yet: a board that demands signatures refuses.
TEST_F(FileCheckTest, DemandedSignatureCannotPassUnverified) {
  struct Case {
    const char *what;
    uint32_t secure;
    int ns_support;  // -1: key absent
    bool remove_op;
    const char *query_error;  // the line of a failed query (null: none)
  } cases[] = {
      {"secure board", 1, -1, false, nullptr},
      {"not secure, sb_sig_ns_support 1", 0, 1, false, nullptr},
      {"no board-is-secure service", 0, -1, true, nullptr},
      // Any answer but 0 and 1 is an error of the query: counted as secure.
      {"query failed with 2", 2, -1, false, "[ERROR] Get board is secure failed, ret 2\r\n"},
      {"query failed with 5", 5, 0, false, "[ERROR] Get board is secure failed, ret 5\r\n"},
      {"query failed with -1", 0xFFFFFFFFu, -1, false, "[ERROR] Get board is secure failed, ret -1\r\n"},
  };
  for (const auto &c : cases) {
    board.clear_log();
    board.clear_calls();
    board.restore_all();
    g_sig_verify_need = -1;
    board.board_is_secure = c.secure;
    board.pcf().numbers.erase("sb_sig_ns_support");
    if (c.ns_support >= 0) board.pcf().numbers["sb_sig_ns_support"] = (uint64_t)c.ns_support;
    if (c.remove_op) board.remove_op(BS_GROUP_BOOT, BS_BOOT_GET_BOARD_IS_SECURE);
    for (uint32_t type = BOOT_FILE_KERNEL; type <= BOOT_FILE_DTB; type++) {
      // Unsigned: the verifier refuses it at the begin step.
      EXPECT_EQ(check(kernel_file(), type), 0xFFFF0013u) << c.what;
    }
    EXPECT_EQ(g_sig_verify_need, 1) << c.what;
    EXPECT_TRUE(logged_part("Files 3 sig verify failed, 0xffff0013")) << c.what << log_dump();
    EXPECT_LE(board.call_count(BS_GROUP_BOOT, BS_BOOT_GET_BOARD_IS_SECURE), 1u) << c.what;
    EXPECT_EQ(count_lines("[ERROR] Get board is secure func is NULL.\n\r"), c.remove_op ? 1 : 0) << c.what;
    if (c.query_error != nullptr) EXPECT_EQ(count_lines(c.query_error), 1) << c.what;
    EXPECT_FALSE(logged_part("[ERROR] Get board is secure failed") && c.query_error == nullptr) << c.what;
  }
}

// A package's kernel, initrd and tree must be the contiguous signed entries;
// else a package could be re-pointed at content the signature never covered.
TEST_F(FileCheckTest, PackageContentMustBeTheSignedRange) {
  board.board_is_secure = 1;
  Bytes sig = payload(64, 9);
  Bytes good = osfile::build_package(payload(500), payload(300, 3), payload(200, 5), 0, {{osfile::kSigNewId, sig}});
  EXPECT_EQ(check(good, BOOT_FILE_OSPKG), 0xFFFF0013u);
  EXPECT_TRUE(logged("Cms sig verify\r\n"));  // reached the verifier
  EXPECT_FALSE(logged_part("are not the signed range"));

  struct Case {
    const char *what;
    std::function<void(Bytes &)> mutate;
  } cases[] = {
      // Entry 0 (kernel) moved onto the unsigned signature bytes behind the range.
      {"kernel re-pointed past the range",
       [](Bytes &f) {
         uint32_t sig_off = osfile::get_be32(f, osfile::kOffSubs + 12 * 3 + 4);
         osfile::put_be32(f, osfile::kOffSubs + 4, sig_off);
         osfile::put_be32(f, osfile::kOffSubs + 8, 64);
       }},
      // The kernel id moved to entry 3, behind the signed entries.
      {"kernel id outside entries 0..2",
       [](Bytes &f) {
         osfile::put_be32(f, osfile::kOffSubs, 0x12345678);
         osfile::put_be32(f, osfile::kOffSubs + 36, osfile::kKernelId);
       }},
      {"gap between entries",
       [](Bytes &f) {
         osfile::put_be32(f, osfile::kOffSubs + 12 + 4, osfile::get_be32(f, osfile::kOffSubs + 16) + 1);
       }},
  };
  for (const auto &c : cases) {
    board.clear_log();
    Bytes f = good;
    c.mutate(f);
    osfile::fix_crcs(f);
    EXPECT_EQ(check(f, BOOT_FILE_OSPKG), 0xFFFF0013u) << c.what;
    EXPECT_TRUE(logged("[ERROR] Ospkg content sub files are not the signed range\r\n")) << c.what;
    EXPECT_FALSE(logged("Cms sig verify\r\n")) << c.what;
  }
  // On an ACPI boot the package holds no tree: two entries are signed content.
  ctx.acpi_boot_flag = 1;
  board.clear_log();
  Bytes acpi = osfile::build_package(payload(500), payload(300, 3), {}, 0, {{osfile::kSigNewId, sig}});
  EXPECT_EQ(check(acpi, BOOT_FILE_OSPKG), 0xFFFF0013u);
  EXPECT_TRUE(logged("Cms sig verify\r\n"));
  EXPECT_FALSE(logged_part("are not the signed range"));
}

}  // namespace
}  // namespace boot_test
