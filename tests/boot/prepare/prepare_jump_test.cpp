// The two last boot stages: measurement and hash texts, the boot-success
// flag, and the hand-off records as the firmware receives them.
#include <cstdio>
#include <cstring>

#include "loader/boot/prepare/handoff/handoff.h"
#include "loader/boot/prepare/os_measure.h"
#include "loader/boot/prepare/memory/os_mem.h"
#include "loader/devices/tpm.h"
#include "loader/startup/dfx.h"
#include "loader/storage/env.h"
#include "tests/boot/prepare/handoff_fixture.h"
#include "tests/boot/prepare/tpm_extend_fake.h"

namespace handoff_test {
namespace {

std::string hex_upper(const uint8_t *d) {
  std::string s;
  char b[3];
  for (int i = 0; i < 32; ++i) {
    std::snprintf(b, sizeof b, "%02X", d[i]);
    s += b;
  }
  return s;
}

class PrepareTest : public HandoffTest {
 protected:
  BootOsContext ctx{};

  void SetUp() override {
    HandoffTest::SetUp();
    ddr({{0x80000000, 0x40000000}});
    env_ready();
    g_extend_calls.clear();
    g_extend_result = 0;
    g_tpm_config.is_tpm_extend_en = 1;
    g_os_file_list.count = 3;
    g_bt_os.files[BOOT_FILE_DTB].max_size = 0x100000;
    for (uint32_t f = 0; f < BOOT_FILE_COUNT; ++f) {
      for (uint32_t i = 0; i < 32; ++i) ctx.files[f].sha256[i] = static_cast<uint8_t>(f * 0x10 + i * 7);
    }
    ctx.file_mode = 3;
    // No device tree here: the memory step fails early and logs.
    auto &esbc = board.esbc_hash_protocol();
    esbc.installed = true;
    esbc.texts = {"esbc-hash-text", "bios-hash-text"};
    board.publish_protocols();
  }
  void TearDown() override {
    g_tpm_config.is_tpm_extend_en = 0;
    HandoffTest::TearDown();
  }
  std::string env(const char *key) {
    const char *v = env_get(key);
    return v == nullptr ? "<absent>" : v;
  }
  std::string hash_text(const char *name, uint32_t file) {
    return std::string(name) + ";13;" + hex_upper(ctx.files[file].sha256);
  }
};

TEST_F(PrepareTest, PackageModeMeasuresOneEntryAndKeepsItsHash) {
  ctx.file_mode = FILE_MODE_OSPKG;
  EXPECT_EQ(prepare_boot_os(&ctx), 0u);
  ASSERT_EQ(g_extend_calls.size(), 1u);
  EXPECT_EQ(g_extend_calls[0].pcr, 13u);
  ASSERT_EQ(g_extend_calls[0].files.size(), 1u);
  EXPECT_EQ(g_extend_calls[0].files[0].name, "ospkg");
  EXPECT_EQ(g_extend_calls[0].files[0].digest, ctx.files[BOOT_FILE_OSPKG].sha256);
  EXPECT_EQ(env("ospkg_filehash"), hash_text("ospkg", BOOT_FILE_OSPKG));
  EXPECT_EQ(env("kernel_filehash"), "<absent>");
  EXPECT_EQ(env("esbc_filehash"), "esbc-hash-text");
  EXPECT_EQ(env("bios_filehash"), "bios-hash-text");
  EXPECT_TRUE(logged("Extend file hash to tpm\r\n"));
  EXPECT_TRUE(logged("Measure os and extend to TPM success\r\n"));
  EXPECT_EQ(env("BOOT_OK0"), "1");
  EXPECT_EQ((board.esbc_hash_protocol().asked), (std::vector<uint32_t>{0, 1}));
}

TEST_F(PrepareTest, ThreeFileModeHashesEachFileAndAcpiLeavesTheTreeOut) {
  EXPECT_EQ(prepare_boot_os(&ctx), 0u);
  ASSERT_EQ(g_extend_calls.size(), 1u);
  EXPECT_EQ(g_extend_calls[0].files.size(), 3u);
  EXPECT_EQ(env("kernel_filehash"), hash_text("kernel", BOOT_FILE_KERNEL));
  EXPECT_EQ(env("initrd_filehash"), hash_text("initrd", BOOT_FILE_INITRD));
  EXPECT_EQ(env("dtb_filehash"), hash_text("dtb", BOOT_FILE_DTB));

  ASSERT_EQ(env_set("dtb_filehash", "old"), 0);
  ctx.acpi_boot_flag = 1;
  ctx.files[BOOT_FILE_KERNEL].sha256[0] ^= 0xFF;
  EXPECT_EQ(prepare_boot_os(&ctx), 0u);
  ASSERT_EQ(g_extend_calls.size(), 2u);
  ASSERT_EQ(g_extend_calls[1].files.size(), 2u);
  EXPECT_EQ(g_extend_calls[1].files[1].name, "initrd");
  EXPECT_EQ(env("kernel_filehash"), hash_text("kernel", BOOT_FILE_KERNEL));
  EXPECT_EQ(env("dtb_filehash"), "old");
  EXPECT_TRUE(logged("Prepare memory for acpi boot\r\n"));
}

TEST_F(PrepareTest, AFailedMeasurementWritesNoHash) {
  g_extend_result = 0x802B0303;
  EXPECT_EQ(prepare_boot_os(&ctx), 0u);
  EXPECT_TRUE(logged("Measure os and extend to TPM failed\r\n"));
  EXPECT_TRUE(logged("[ERROR] TPM extend failed\r\n"));
  EXPECT_TRUE(logged("[ERROR] Failed to save hash to env -2143289316\r\n"));
  EXPECT_TRUE(logged("[ERROR] Failed to tpm extend os\r\n"));
  for (const char *key : {"kernel_filehash", "esbc_filehash", "bios_filehash"}) EXPECT_EQ(env(key), "<absent>");
  EXPECT_EQ(env("BOOT_OK0"), "1");
}

TEST_F(PrepareTest, MeasurementOffStillSetsTheBootFlagOfTheArea) {
  g_tpm_config.is_tpm_extend_en = 0;
  board.boot_area = 1;
  EXPECT_EQ(prepare_boot_os(&ctx), 0u);
  EXPECT_TRUE(logged("TPM extend disable.\r\n"));
  EXPECT_FALSE(logged("Extend file hash to tpm\r\n"));
  EXPECT_TRUE(g_extend_calls.empty());
  EXPECT_EQ(env("kernel_filehash"), "<absent>");
  EXPECT_EQ(env("BOOT_OK1"), "1");
  EXPECT_EQ(env("BOOT_OK0"), "<absent>");
}

TEST_F(PrepareTest, FirmwareHashTextsThatCannotBeTakenLeaveTheirKeys) {
  auto &esbc = board.esbc_hash_protocol();
  esbc.texts[0] = std::string(256, 'A');  // no room for the NUL
  esbc.status[1] = 5;
  EXPECT_EQ(prepare_boot_os(&ctx), 0u);
  EXPECT_TRUE(logged("Can not get esbc hash, ret 0\r\n"));
  EXPECT_TRUE(logged("Can not get uefi hash, ret 5\r\n"));
  EXPECT_EQ(env("esbc_filehash"), "<absent>");
  EXPECT_EQ(env("bios_filehash"), "<absent>");
  EXPECT_EQ(env("kernel_filehash"), hash_text("kernel", BOOT_FILE_KERNEL));

  esbc.installed = false;
  board.publish_protocols();
  board.clear_log();
  EXPECT_EQ(prepare_boot_os(&ctx), 0u);
  EXPECT_EQ(log_count("Not locate protocol before get esbc hash info\r\n"), 2u);
  EXPECT_TRUE(logged("Can not get esbc hash, ret -1\r\n"));
}

// --- The hand-off.

uint64_t field(const std::vector<uint8_t> &record, size_t i) {
  uint64_t v = 0;
  std::memcpy(&v, record.data() + 8 * i, 8);
  return v;
}

class JumpTest : public HandoffTest {
 protected:
  BootOsContext ctx{};
  void SetUp() override {
    HandoffTest::SetUp();
    ddr({{0x80000000, 0x40000000}});
    env_ready();
    const uint64_t addr[5] = {0, 0x80080000, 0x88000000, 0x8F000000, 0x90000000};
    const uint64_t len[5] = {0, 0x1234, 0x567, 0x89, 0};
    for (uint32_t f = 0; f < BOOT_FILE_COUNT; ++f) {
      ctx.files[f].load_addr = addr[f];
      ctx.files[f].length = len[f];
    }
    std::strcpy(ctx.bootargs, "console=ttyAMA0 root=/dev/ram0");
  }
  sim::RunOutcome run() {
    return sim::sim_run(board, [this]() -> EfiStatus { return jump_os(&ctx); });
  }
};

TEST_F(JumpTest, DeviceTreeRecordReachesTheFirmwareByteForByte) {
  const sim::RunOutcome out = run();
  ASSERT_EQ(out.end, sim::RunEnd::kHandOffFdt);
  ASSERT_TRUE(board.handoff.has_value());
  const auto &h = *board.handoff;
  ASSERT_EQ(h.record.size(), 56u);
  const uint64_t want[7] = {0x80080000,
                            0x1234,
                            0x88000000,
                            0x567,
                            0x8F000000,
                            0x89,
                            static_cast<uint64_t>(reinterpret_cast<uintptr_t>(ctx.bootargs))};
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(field(h.record, i), want[i]) << i;
  EXPECT_EQ(h.cmdline, "console=ttyAMA0 root=/dev/ram0");
  EXPECT_EQ(h.kernel.size(), 0x1234u);
  EXPECT_TRUE(logged("Start Boot OS\r\n"));
  EXPECT_TRUE(logged("Kernelsize 0x1234, initrdsize 0x567, dtbsize 0x89\r\n"));
  // The environment reached flash before the call.
  const auto &calls = board.calls();
  size_t last_write = 0, handoff = 0;
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].group == BS_GROUP_NOR_FLASH && calls[i].op == BS_NOR_FLASH_WRITE) last_write = i;
    if (calls[i].group == BS_GROUP_BOOT && calls[i].op == BS_BOOT_BOOTUP_LINUX_FDT) handoff = i;
  }
  EXPECT_GT(last_write, 0u);
  EXPECT_LT(last_write, handoff);
}

TEST_F(JumpTest, AcpiRecordCarriesTheRangesAndTheCoreBitmap) {
  ctx.acpi_boot_flag = 1;
  board.pcf().numbers["rsvmem_size_high"] = 0x1000000;
  acpi_mem_prepare();
  const sim::RunOutcome out = run();
  ASSERT_EQ(out.end, sim::RunEnd::kHandOffAcpi);
  const auto &h = *board.handoff;
  ASSERT_EQ(h.record.size(), 104u);
  EXPECT_EQ(field(h.record, 1), 0x1234u);
  EXPECT_EQ(field(h.record, 7), 1u);
  ASSERT_EQ(h.mem_ranges.size(), 480u);
  std::vector<uint8_t> want(480, 0);
  const uint64_t range[2] = {0x80000000, 0x3F000000};
  std::memcpy(want.data(), range, 16);
  EXPECT_EQ(h.mem_ranges, want);
  for (size_t i = 9; i < 13; ++i) EXPECT_EQ(field(h.record, i), 0u);  // no core failed
}

TEST_F(JumpTest, AcpiRecordCarriesTheFailedCoreBitmap) {
  ctx.acpi_boot_flag = 1;
  g_cpu_isol_info.core_map[0] = 0x22;
  g_cpu_isol_info.core_map[3] = 1ull << 63;
  const sim::RunOutcome out = run();
  g_cpu_isol_info = CpuIsolateInfo{};
  ASSERT_EQ(out.end, sim::RunEnd::kHandOffAcpi);
  const auto &h = *board.handoff;
  EXPECT_EQ(field(h.record, 7), 0u);  // no map was built
  EXPECT_EQ(field(h.record, 9), 0x22u);
  EXPECT_EQ(field(h.record, 12), 1ull << 63);
  EXPECT_TRUE(logged("[ERROR] OS memory map holds no memory\r\n"));
}

TEST_F(JumpTest, AReturnOrAMissingServiceIsAFailure) {
  struct Case {
    bool acpi;
    bool missing;
    int code;
    const char *line;
  } cases[] = {
      {false, true, 0, "[ERROR] bootup linux with fdt is NULL.\n\r"},
      {true, true, 0, "[ERROR] bootup linux with acpi is NULL.\n\r"},
      {false, false, -3, "[ERROR] bootup linux with fdt fail.[-3]\n\r"},
      {true, false, 4, "[ERROR] bootup linux with acpi fail.[4]\n\r"},
      {false, false, 0, nullptr},
  };
  for (const Case &c : cases) {
    board.restore_all();
    board.clear_failures();
    board.clear_log();
    ctx.acpi_boot_flag = c.acpi ? 1 : 0;
    const uint32_t op = c.acpi ? BS_BOOT_BOOTUP_LINUX_ACPI : BS_BOOT_BOOTUP_LINUX_FDT;
    if (c.missing) {
      board.remove_op(BS_GROUP_BOOT, op);
    } else {
      board.fail(BS_GROUP_BOOT, op, c.code);
    }
    const sim::RunOutcome out = run();
    EXPECT_EQ(out.end, sim::RunEnd::kReturned);
    EXPECT_EQ(out.status, 0xFFFFFFFFu);
    if (c.line != nullptr) EXPECT_TRUE(logged(c.line)) << c.line;
    EXPECT_FALSE(log_has("fail.[0]"));
  }
}

// The firmware is never asked to start a kernel at 0, nor a device-tree
// boot without its tree; the initrd is optional, and an ACPI boot has no tree.
TEST_F(JumpTest, MissingKernelOrTreeFailsBeforeTheFirmwareIsCalled) {
  struct Case {
    const char *name;
    bool acpi;
    uint32_t file;     // the file taken away
    bool address;      // its address (else its length) set to 0
    const char *line;  // null: the hand-off goes ahead
  } cases[] = {
      {"no kernel address", false, BOOT_FILE_KERNEL, true, "[ERROR] No kernel to boot, addr 0x0, size 0x1234\r\n"},
      {"kernel length 0", false, BOOT_FILE_KERNEL, false, "[ERROR] No kernel to boot, addr 0x80080000, size 0x0\r\n"},
      {"ACPI boot, no kernel", true, BOOT_FILE_KERNEL, true, "[ERROR] No kernel to boot, addr 0x0, size 0x1234\r\n"},
      {"no tree address", false, BOOT_FILE_DTB, true, "[ERROR] No device tree to boot, addr 0x0, size 0x89\r\n"},
      {"no initrd", false, BOOT_FILE_INITRD, true, nullptr},
      {"initrd length 0", false, BOOT_FILE_INITRD, false, nullptr},
      {"ACPI boot without a tree", true, BOOT_FILE_DTB, true, nullptr},
  };
  const BootOsContext full = ctx;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ctx = full;
    ctx.acpi_boot_flag = c.acpi ? 1 : 0;
    if (c.address) {
      ctx.files[c.file].load_addr = 0;
    } else {
      ctx.files[c.file].length = 0;
    }
    board.clear_log();
    board.clear_calls();
    board.handoff.reset();
    const sim::RunOutcome out = run();
    if (c.line == nullptr) {
      EXPECT_EQ(out.end, c.acpi ? sim::RunEnd::kHandOffAcpi : sim::RunEnd::kHandOffFdt);
      EXPECT_FALSE(log_has("[ERROR] No "));
      continue;
    }
    EXPECT_EQ(out.end, sim::RunEnd::kReturned);
    EXPECT_EQ(out.status, 0xFFFFFFFFu);
    EXPECT_TRUE(logged(c.line));
    EXPECT_FALSE(board.handoff.has_value());
    EXPECT_EQ(board.call_count(BS_GROUP_BOOT, BS_BOOT_BOOTUP_LINUX_FDT), 0u);
    EXPECT_EQ(board.call_count(BS_GROUP_BOOT, BS_BOOT_BOOTUP_LINUX_ACPI), 0u);
  }
}

}  // namespace
}  // namespace handoff_test
