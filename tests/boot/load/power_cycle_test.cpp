// The SATA disk power cycle through the CPLD after a failed mount. The CPLD
// model logs every register access; every wait also takes a snapshot of its
// registers, so the order of the writes shows.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/boot/boot_fixture.h"
#include "tests/boot/ext4_image.h"

namespace boot_test {
namespace {

constexpr uint64_t kCpldBase = 0x60000000ull;

// 16-bit registers at base + reg * 2.
uint16_t cpld_get(uint32_t reg) {
  return sim::SimBoard::current()->cpld().reg((uint64_t)reg * 2);
}
void cpld_set(uint32_t reg, uint16_t v) {
  sim::SimBoard::current()->cpld().set_reg((uint64_t)reg * 2, v);
}

struct Snapshot {
  uint32_t us;
  uint16_t ctrl, power, enable;
};
std::vector<Snapshot> g_snapshots;
void snapshot_delay(uint32_t us) {
  g_snapshots.push_back(
      {us, cpld_get(CPLD_REG_POWER_CTRL), cpld_get(CPLD_REG_SSD_POWER), cpld_get(CPLD_REG_SSD_POWER_EN)});
}

// The bus words written, in order: (offset from the base, value).
std::vector<std::pair<uint64_t, uint32_t>> bus_writes(const sim::CpldModel &cpld) {
  std::vector<std::pair<uint64_t, uint32_t>> writes;
  for (const sim::CpldAccess &a : cpld.log) {
    if (a.write) writes.push_back({a.addr - cpld.base, a.value});
  }
  return writes;
}

class PowerCycleTest : public BootFixture {
 protected:
  std::string tmp;
  void SetUp() override {
    BootFixture::SetUp();
    if (mke2fs_path().empty()) GTEST_SKIP() << "mke2fs (e2fsprogs) is not installed";
    char tmpl[] = "/tmp/tessarin-power-XXXXXX";
    tmp = mkdtemp(tmpl);
    std::string why, img = tmp + "/p1.img";
    ASSERT_TRUE(make_ext4_image(img, {{"/x", {1}}}, 512, &why)) << why;
    ASSERT_TRUE(corrupt_superblock(img));
    sim::ext4_model().partition_images[1] = img;
    ctx.file_mode = 1;
    ctx.load_type = LOAD_TYPE_SATA;
    std::strcpy(ctx.files[BOOT_FILE_OSPKG].dir[0], "/ospkg.bin");
    board.pcf().numbers["ssd_power_dfx"] = 1;
    board.pcf().numbers["cpldbase"] = kCpldBase;
    board.cpld().base = kCpldBase;
    board.set_op_fn(BS_GROUP_SYS, BS_SYS_DELAY_US, snapshot_delay);
    g_snapshots.clear();
  }
  void TearDown() override {
    BootFixture::TearDown();
    std::error_code ec;
    if (!tmp.empty()) std::filesystem::remove_all(tmp, ec);
  }
};

TEST_F(PowerCycleTest, MountFailureCyclesDiskPower) {
  cpld_set(CPLD_REG_SSD_POWER_EN, 0xFFFF);
  cpld_set(CPLD_REG_SSD_POWER, 0x00F0);
  EXPECT_EQ(load_os_file(&ctx), 0xFFFFFFFFu);
  EXPECT_TRUE(logged("Power down ssd flag is configed\r\n"));
  EXPECT_TRUE(logged("[ERROR] Sata mount failed, need power down sata\r\n"));
  EXPECT_EQ(g_ssd_power_down, 1u);
  ASSERT_EQ(g_snapshots.size(), 2u);
  // Disk off, power control open, during the 3 s wait.
  EXPECT_EQ(g_snapshots[0].us, 3000000u);
  EXPECT_EQ(g_snapshots[0].ctrl, CPLD_POWER_CTRL_UNLOCK);
  EXPECT_EQ(g_snapshots[0].power, 0x00F1);
  EXPECT_EQ(g_snapshots[0].enable, 0xFFFE);
  // Disk on again and power control closed for the 5 s wait.
  EXPECT_EQ(g_snapshots[1].us, 5000000u);
  EXPECT_EQ(g_snapshots[1].ctrl, 0);
  EXPECT_EQ(g_snapshots[1].power, 0x00F0);
  EXPECT_EQ(cpld_get(CPLD_REG_SSD_POWER_EN), 0xFFFE);
  // Unlock, enable, power off, (wait) power on, lock. On the 32-bit bus the
  // power register is the low and the enable register the high half of one
  // word, so each write keeps the other half.
  const std::vector<std::pair<uint64_t, uint32_t>> expected = {{CPLD_REG_POWER_CTRL * 2, CPLD_POWER_CTRL_UNLOCK},
                                                               {CPLD_REG_SSD_POWER * 2, 0xFFFE00F0u},
                                                               {CPLD_REG_SSD_POWER * 2, 0xFFFE00F1u},
                                                               {CPLD_REG_SSD_POWER * 2, 0xFFFE00F0u},
                                                               {CPLD_REG_POWER_CTRL * 2, 0u}};
  EXPECT_EQ(bus_writes(board.cpld()), expected);
  for (const sim::CpldAccess &a : board.cpld().log) EXPECT_EQ(a.width, 4u);  // "lbc_align" default
}

TEST_F(PowerCycleTest, CpldFailureEndsTheCycle) {
  // The CPLD does not answer: the first access fails.
  board.cpld().fail_code = -1;
  EXPECT_EQ(load_os_file(&ctx), 0xFFFFFFFFu);
  EXPECT_TRUE(logged("[ERROR] Open cpld power ctrl failed, ret:-1\r\n")) << log_dump();
  EXPECT_TRUE(logged("[ERROR] Recover sata failed\r\n"));
  EXPECT_TRUE(g_snapshots.empty());
}

TEST_F(PowerCycleTest, NoCycleWithoutTheSetting) {
  board.pcf().numbers.erase("ssd_power_dfx");
  EXPECT_EQ(load_os_file(&ctx), 0xFFFFFFFFu);
  EXPECT_EQ(g_ssd_power_down, 0u);
  EXPECT_FALSE(logged_part("need power down sata"));
  EXPECT_TRUE(g_snapshots.empty());
}

}  // namespace
}  // namespace boot_test
