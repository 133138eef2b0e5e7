// The kernel command line: the loader's items, the "config_cmdline" merge,
// the MAC address sources and the rebuild's limits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/boot/boot_fixture.h"
#include "tests/boot/cmdline_inputs_fake.h"
#include "loader/boot/prepare/cmdline/cmdline.h"
#include "loader/boot/check/crl_to_kernel.h"

namespace boot_test {
namespace {

// The loader's items on the worked example's board, as the kernel sees them.
const std::string kLoaderItems =
    "blkr_mem=0xb00000@0x207f000000,0x200000,64 eblkr=0x100000$0x207fb00000 bios_version=0621 "
    "bios_build=2022.04.14/22:01:25 biosarea=0 jorb_rsvd_mem=0x207c000000 jorb_rsvd_mem_size=0x4000000 "
    "himem_bsp_info=0x4000000@0x207c000000";
const std::string kMac = "00:11:22:33:44:55";

class CmdlineTest : public BootFixture {
 protected:
  void SetUp() override {
    BootFixture::SetUp();
    init_env();
    (void)env_set("config_cmdline", nullptr);
    ASSERT_EQ(env_set("eth0.ethaddr", kMac.c_str()), 0);
    board.pcf().strings["bootargs"] = "console=ttyS0,115200";
    g_cmdline_item_list.next = g_cmdline_item_list.prev = &g_cmdline_item_list;
    g_cmdline_inputs = CmdlineInputs{};
    g_cpu_isol_info = CpuIsolateInfo{};
    g_crl_to_kernel = CrlBlob{0, nullptr};
  }

  std::string compose() {
    bootargs_prepare(&ctx);
    return ctx.bootargs;
  }
  std::string env(const char *key) {
    const char *v = env_get(key);
    return v ? v : "<absent>";
  }
};

TEST_F(CmdlineTest, WorkedExample) {
  EXPECT_EQ(compose(),
            "console=ttyS0,115200 blkr_mem=0xb00000@0x207f000000,0x200000,64 eblkr=0x100000$0x207fb00000 "
            "bios_version=0621 bios_build=2022.04.14/22:01:25 biosarea=0 jorb_rsvd_mem=0x207c000000 "
            "jorb_rsvd_mem_size=0x4000000 himem_bsp_info=0x4000000@0x207c000000 ethaddr=00:11:22:33:44:55 "
            "isolcpurst=0x0");
  EXPECT_TRUE(logged("No config cmdline in env\r\n"));
  EXPECT_TRUE(logged("Read from config [bootargs][console=ttyS0,115200]\r\n"));
  EXPECT_TRUE(logged("bootargs=" + std::string(ctx.bootargs) + "\n\r"));
}

struct MergeCase {
  const char *name;
  const char *bootargs;
  const char *config_cmdline;  // null: absent
  std::string expected;
};

class CmdlineMergeTest : public CmdlineTest, public ::testing::WithParamInterface<MergeCase> {};

const std::string kTail = " ethaddr=" + kMac + " isolcpurst=0x0";

const MergeCase kMergeCases[] = {
    {"BlanksCollapseAndLaterValueWins", "console=ttyS0,115200  root=/dev/ram0", "root=/dev/sda1 quiet",
     "console=ttyS0,115200 root=/dev/sda1 " + kLoaderItems + kTail + " quiet"},
    {"ProtectedKeyKeepsLoaderValue", "console=ttyS0", "biosarea=7 blkr_mem=1", "console=ttyS0 " + kLoaderItems + kTail},
    {"ProtectedKeyInConfigurationWins", "biosarea=9 console=ttyS0", nullptr,
     "biosarea=9 console=ttyS0 " + std::string(kLoaderItems).replace(kLoaderItems.find(" biosarea=0"), 11, "") + kTail},
    {"ConfigCmdlineReplacesEthaddr", "console=ttyS0", "ethaddr=00:11:22:33:44:66",
     "console=ttyS0 " + kLoaderItems + " ethaddr=00:11:22:33:44:66 isolcpurst=0x0"},
    {"ConfigCmdlineReplacesConsole", "console=ttyS0 quiet", "console=ttyAMA0",
     "console=ttyAMA0 quiet " + kLoaderItems + kTail},
    {"IsolcpusSetsNohzAndRcu", "console=ttyS0 rcu_nocbs=9", "isolcpus=2-3",
     "console=ttyS0 rcu_nocbs=2-3 " + kLoaderItems + kTail + " isolcpus=2-3 nohz_full=2-3"},
    {"EmptyValueLosesEqualsSign", " console=ttyS0   debug= =x", "  ", "console=ttyS0 debug =x " + kLoaderItems + kTail},
};

TEST_P(CmdlineMergeTest, Composes) {
  board.pcf().strings["bootargs"] = GetParam().bootargs;
  if (GetParam().config_cmdline) ASSERT_EQ(env_set("config_cmdline", GetParam().config_cmdline), 0);
  EXPECT_EQ(compose(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, CmdlineMergeTest, ::testing::ValuesIn(kMergeCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(CmdlineTest, ConfigCmdlineEthaddrLeavesStoredAddress) {
  ASSERT_EQ(env_set("config_cmdline", "ethaddr=00:11:22:33:44:66"), 0);
  (void)compose();
  EXPECT_EQ(env("eth0.ethaddr"), kMac);
  EXPECT_TRUE(logged("Config cmdline [ethaddr=00:11:22:33:44:66] from env\r\n"));
}

TEST_F(CmdlineTest, MissingBootargsLeavesLineAndSkipsEverything) {
  board.pcf().strings.erase("bootargs");
  (void)env_set("eth0.ethaddr", nullptr);
  std::strcpy(ctx.bootargs, "old");
  EXPECT_EQ(compose(), "old");
  EXPECT_TRUE(logged("[ERROR] Can not find bootargs config\r\n"));
  EXPECT_TRUE(logged("[ERROR] Prepare bootargs failed\r\n"));
  EXPECT_EQ(env("eth0.ethaddr"), "<absent>");
  EXPECT_EQ(g_cmdline_item_list.next, &g_cmdline_item_list);
}

TEST_F(CmdlineTest, CrlItem) {
  static uint8_t crl[4];
  g_crl_to_kernel = CrlBlob{0x1234, crl};
  g_cmdline_inputs.crl_addr = 0x2070000000ull;
  EXPECT_EQ(compose(), "console=ttyS0,115200 " + kLoaderItems + " crl_addr=0x1234@0x2070000000" + kTail);
}

TEST_F(CmdlineTest, CrlItemLeftOut) {
  static uint8_t crl[4];
  struct Case {
    uint32_t length;
    uint32_t allowed;
    bool addr_ok;
    const char *line;  // the one line that says why, or null
  } cases[] = {
      {0, 1, true, nullptr},
      {0x10, 0, true, "Zarv not support crl to ko\r\n"},
      {0x10, 1, false, "[ERROR] failed to find crl to kernel addr\r\n"},
  };
  for (const Case &c : cases) {
    SetUp();
    board.clear_log();
    g_crl_to_kernel = CrlBlob{c.length, crl};
    g_crl_to_kernel_allowed = c.allowed;
    g_cmdline_inputs.crl_addr_ok = c.addr_ok;
    EXPECT_EQ(compose(), "console=ttyS0,115200 " + kLoaderItems + kTail) << c.length << c.allowed;
    if (c.line) EXPECT_TRUE(logged(c.line)) << c.line;
    EXPECT_TRUE(logged("Prepare crl himem\r\n"));
  }
}

TEST_F(CmdlineTest, CpuIsolation) {
  struct Case {
    uint32_t enabled, core_num, fail_num, first, deep;
    const char *item;  // between the loader's ethaddr and isolcpurst, or empty
  } cases[] = {
      {1, 64, 2, 48, 1, " isolcpus=48-61 nohz_full=48-61 rcu_nocbs=48-61"},
      {1, 50, 2, 48, 1, " isolcpus=48-47 nohz_full=48-47 rcu_nocbs=48-47"},
      {1, 49, 2, 48, 1, ""},
      {1, 64, 2, 48, 0, ""},
      {0, 64, 2, 48, 1, ""},
  };
  for (const Case &c : cases) {
    SetUp();
    board.clear_log();
    g_cmdline_inputs.cpu_isolate_enabled = c.enabled;
    g_cpu_isol_info.core_num = c.core_num;
    g_cpu_isol_info.fail_num = c.fail_num;
    g_cpu_isol_info.isolcpus = c.first;
    g_cpu_isol_info.deep_isolate = c.deep;
    g_cpu_isol_info.core_map[0] = 0x6;
    g_cpu_isol_info.core_map[1] = 0x1;
    EXPECT_EQ(compose(), "console=ttyS0,115200 " + kLoaderItems + " ethaddr=" + kMac + c.item + " isolcpurst=0x6")
        << c.core_num << " " << c.deep << " " << c.enabled;
    EXPECT_EQ(logged("Prepare deeply cpu isolate info\r\n"), c.enabled == 1);
  }
}

TEST_F(CmdlineTest, LongConfiguredLineLosesItsTextToTheFirstItemThatDoesNotFit) {
  std::string words;
  while (words.size() < 1000) words += "w" + std::to_string(words.size()) + "=abcdefgh ";
  words.resize(1000);
  board.pcf().strings["bootargs"] = words;
  std::string loader_without_blkr = kLoaderItems.substr(kLoaderItems.find("eblkr="));
  EXPECT_EQ(compose(), loader_without_blkr + kTail);
  EXPECT_TRUE(logged("[ERROR] blkr_mem failed.\n\r"));
}

TEST_F(CmdlineTest, ConfiguredLineOfTooManyCharactersIsDropped) {
  board.pcf().strings["bootargs"] = std::string(1024, 'x');
  EXPECT_EQ(compose(), kLoaderItems + kTail);
  EXPECT_TRUE(logged("[ERROR] Read bootargs failed.\r\n"));
}

TEST_F(CmdlineTest, BadBuildDateLeavesOutTheBuildItem) {
  g_cmdline_inputs.build_date = "2022-04-14";
  std::string expected = kLoaderItems;
  expected.erase(expected.find(" bios_build="), std::strlen(" bios_build=2022.04.14/22:01:25"));
  EXPECT_EQ(compose(), "console=ttyS0,115200 " + expected + kTail);
  EXPECT_TRUE(logged("[ERROR] format bios buildtime failed.\n\r"));
}

TEST_F(CmdlineTest, BuildDateOfASingleDigitDay) {
  g_cmdline_inputs.build_date = "Dec  1 2026";
  EXPECT_NE(compose().find(" bios_build=2026.12.01/22:01:25 "), std::string::npos);
}

// Items read straight from a text, without the loader's items.
class CmdlineItemsTest : public CmdlineTest {
 protected:
  std::string rebuild(const std::string &text, const char *old = "") {
    std::strcpy(ctx.bootargs, old);
    cmdline_parse(text.c_str());
    cmdline_rebuild(ctx.bootargs);
    return ctx.bootargs;
  }
  std::vector<std::pair<std::string, std::string>> items() {
    std::vector<std::pair<std::string, std::string>> v;
    for (CmdlineItem *it = g_cmdline_item_list.next; it != &g_cmdline_item_list; it = it->next) {
      v.emplace_back(it->key, it->value);
    }
    return v;
  }
};

TEST_F(CmdlineItemsTest, LongWordsAreCutIntoKeyAndValue) {
  std::string word(130, 'k');
  word[128] = 'y';
  word[129] = 'z';
  cmdline_parse((word + " a=" + std::string(300, 'v')).c_str());
  auto v = items();
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0].first, std::string(127, 'k'));
  EXPECT_EQ(v[0].second, "yz");
  EXPECT_EQ(v[1].first, "a");
  EXPECT_EQ(v[1].second, std::string(255, 'v'));
  // The 256th value character is dropped; the rest starts a new key.
  EXPECT_EQ(v[2].first, std::string(44, 'v'));
}

TEST_F(CmdlineItemsTest, ItemThatCannotBeFormattedEndsTheLine) {
  // Key 127 and value 255 characters do not format into 384 with a blank.
  std::string big = std::string(127, 'k') + "=" + std::string(255, 'v');
  std::string stale(1000, 's');
  EXPECT_EQ(rebuild("a=1 " + big + " b=2", stale.c_str()), "a=1");
  EXPECT_TRUE(logged_part("[ERROR] Spice cmdline format failed"));
  EXPECT_TRUE(logged_part("[ERROR] Cmdline dynamic adapt failed"));
}

TEST_F(CmdlineItemsTest, ItemThatDoesNotFitEndsTheLine) {
  std::string text;
  for (int i = 0; i < 8; i++) text += "k" + std::to_string(i) + "=" + std::string(150, 'a' + i) + " ";
  std::string line = rebuild(text + "last=1");
  ASSERT_EQ(line.size(), 6u * 154 - 1);
  EXPECT_EQ(line.substr(line.size() - 10), std::string(10, 'f'));
  EXPECT_TRUE(logged("[ERROR] Spice cmdline append buff failed 0xa2\r\n")) << log_dump();
}

TEST_F(CmdlineItemsTest, FirstItemAloneIsTheWholeLineAndFirstOfManyHasNoBlank) {
  EXPECT_EQ(rebuild("=x"), "=x");
  EXPECT_EQ(rebuild("y"), "=x y");
}

TEST_F(CmdlineItemsTest, AllocationFailureDropsTheItem) {
  board.heap().fail_allocation(2);
  EXPECT_EQ(rebuild("a=1 b=2 c=3"), "a=1 c=3");
  EXPECT_TRUE(logged("[ERROR] Do cmdline item add malloc failed\r\n"));
}

}  // namespace
}  // namespace boot_test
