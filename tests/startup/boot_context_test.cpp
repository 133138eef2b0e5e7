// The init stage: the boot context from the configuration database, and the
// exact keys it asks for.
#include <optional>

#include "loader/boot/boot_context.h"
#include "tests/startup/startup_fixture.h"

namespace startup_test {
namespace {

// Runs parallel to ctx.files and is also the order in which the keys are asked for, so an entry
// must not be moved on its own.
const char *const kTypes[] = {"boot", "kernel", "initrd", "dtb", "ospkg"};

class BootContextTest : public BoardTest {
 protected:
  // The board comes with numbers already configured. Dropping them makes each key absent until a
  // test sets it.
  BootContextTest() {
    // Only what the init stage reads.
    board.pcf().numbers.clear();
  }

  sim::RunOutcome run_init() {
    attach();
    // Cleared after attach, so that texts reports only the requests made by bt_os_init.
    board.clear_calls();
    return sim::sim_run(board, [&] { return static_cast<EfiStatus>(bt_os_init(&ctx)); });
  }

  // The keys asked through one operation, in call order. Numbers and strings are separate
  // operations, so their order relative to each other is not seen.
  std::vector<std::string> texts(uint32_t op) {
    std::vector<std::string> out;
    for (const auto &c : board.calls(BS_GROUP_PCF, op)) out.push_back(c.text);
    return out;
  }

  BootOsContext ctx{};
};

TEST_F(BootContextTest, EmptyConfiguration) {
  board.boot_area = 1;
  sim::RunOutcome out = run_init();
  EXPECT_EQ(out.status, 0u);

  EXPECT_EQ(ctx.boot_area, 1u);
  EXPECT_EQ(ctx.cur_area, 1u);
  EXPECT_EQ(ctx.load_type, LOAD_TYPE_FTP);
  EXPECT_EQ(ctx.file_mode, FILE_MODE_OSPKG);
  EXPECT_EQ(ctx.acpi_boot_flag, 0u);
  EXPECT_EQ(ctx.himem_boot_support, 0u);
  for (uint32_t t = 0; t < BOOT_FILE_COUNT; t++) {
    const BootFile &f = ctx.files[t];
    EXPECT_STREQ(f.type_name, kTypes[t]);
    EXPECT_STREQ(f.file_name, "");
    EXPECT_STREQ(f.dir[0], "");
    EXPECT_STREQ(f.dir[1], "");
    EXPECT_EQ(f.load_addr, 0u);
    EXPECT_EQ(f.max_size, 0u);
    // OR-ing the three addresses gives 0 only if each of them is 0.
    EXPECT_EQ(f.area_addr[0] | f.area_addr[1] | f.area_addr[2], 0u);
    EXPECT_EQ(f.tries, 3u);
  }

  // The keys, in the order asked.
  std::vector<std::string> nums = {"localboot", "osfilesupport", "acpi_boot_flag", "himem_boot_support"};
  // For "boot" the numbers are boot0addr, boot1addr, bootsecaddr, bootloadaddr and bootsize, and
  // the strings bootname, boot0dir and boot1dir. Over five types that makes 4 + 25 numbers and 15
  // strings.
  std::vector<std::string> strs;
  for (const char *t : kTypes) {
    std::string n = t;
    strs.push_back(n + "name");
    for (const char *suffix : {"0addr", "1addr", "secaddr", "loadaddr", "size"}) nums.push_back(n + suffix);
    strs.push_back(n + "0dir");
    strs.push_back(n + "1dir");
  }
  EXPECT_EQ(texts(BS_PCF_GET_NUM), nums);
  EXPECT_EQ(texts(BS_PCF_GET_STRING), strs);

  // The texts are matched exactly as the loader prints them, spelling included. find_line gives -1
  // for a line that is not there, so 0 or more means found.
  for (const char *line : {"Can not get 'localboot' num from pcf.[2]\r\n", "boot_area=0x1\r\n", "load_type=0x0\r\n",
                           "file_mode=0x1\r\n", "himem_boot_supporte=0\r\n", "0 filename is: \r\n",
                           "4 secure area 2\r\n", "3 size 0x0\r\n", "Get string for kernel0dir null\r\n"}) {
    EXPECT_GE(find_line(out.log, line), 0) << line;
  }
  // Nothing of this stage reaches the console.
  EXPECT_TRUE(out.console.empty());
}

TEST_F(BootContextTest, FullConfiguration) {
  auto &num = board.pcf().numbers;
  auto &str = board.pcf().strings;
  num["localboot"] = 0x100000003ull;  // wider than 32 bits: low half kept
  num["osfilesupport"] = 3;
  num["acpi_boot_flag"] = 2;
  num["himem_boot_support"] = 1;
  // Every key gets a value of its own: the thousands tell the file and the last digit the field.
  // The kernel's size is 0x2005, for example, so a value stored in the wrong place shows up at
  // once.
  uint64_t base = 0x1000;
  for (const char *t : kTypes) {
    std::string n = t;
    str[n + "name"] = n + ".bin";
    num[n + "0addr"] = base + 1;
    num[n + "1addr"] = base + 2;
    num[n + "secaddr"] = base + 3;
    num[n + "loadaddr"] = base + 4;
    num[n + "size"] = base + 5;
    str[n + "0dir"] = "/main/" + n;
    str[n + "1dir"] = "/back/" + n;
    base += 0x1000;
  }
  const std::string dir63(63, 'a');
  // The two sides of the limit: 63 characters and the terminator just fill a 64-byte field, while
  // 64 characters are refused and leave the field empty.
  str["kernel0dir"] = dir63;
  str["dtb0dir"] = std::string(64, 'b');
  sim::RunOutcome out = run_init();

  EXPECT_EQ(ctx.boot_area, 0u);
  // What is left of 0x100000003 once the upper half is dropped.
  EXPECT_EQ(ctx.load_type, 3u);
  EXPECT_EQ(ctx.file_mode, 3u);
  EXPECT_EQ(ctx.acpi_boot_flag, 2u);
  EXPECT_EQ(ctx.himem_boot_support, 1u);
  base = 0x1000;
  for (uint32_t t = 0; t < BOOT_FILE_COUNT; t++, base += 0x1000) {
    const BootFile &f = ctx.files[t];
    std::string n = kTypes[t];
    EXPECT_EQ(f.file_name, n + ".bin");
    EXPECT_EQ(f.area_addr[0], base + 1);
    EXPECT_EQ(f.area_addr[1], base + 2);
    EXPECT_EQ(f.area_addr[2], base + 3);
    EXPECT_EQ(f.load_addr, base + 4);
    EXPECT_EQ(f.max_size, base + 5);
    EXPECT_EQ(f.dir[1], "/back/" + n);
    if (t == BOOT_FILE_KERNEL)
      EXPECT_EQ(f.dir[0], dir63);
    else if (t == BOOT_FILE_DTB)
      EXPECT_STREQ(f.dir[0], "");
    else
      EXPECT_EQ(f.dir[0], "/main/" + n);
  }
  EXPECT_GE(find_line(out.log, "[ERROR] Buffer too short for dtb0dir, (64>=64)\r\n"), 0);
  // The longest text that fits must not be reported as too long.
  EXPECT_EQ(find_line(out.log, "[ERROR] Buffer too short for kernel0dir, (63>=64)\r\n"), -1);
  EXPECT_GE(find_line(out.log, "load_type=0x3\r\n"), 0);
  EXPECT_GE(find_line(out.log, "1 filename is: kernel.bin\r\n"), 0);
  EXPECT_GE(find_line(out.log, "1 size 0x2005\r\n"), 0);
  // The refused text is an error line, so it reaches the console.
  EXPECT_EQ(out.console, (std::vector<std::string>{"[ERROR] Buffer too short for dtb0dir, (64>=64)\r\n"}));
}

TEST_F(BootContextTest, FileModeFromOsFileSupport) {
  struct Case {
    std::optional<uint64_t> value;
    uint32_t mode;
  };
  // An absent key, 0 and 1 all give mode 1; 3 is taken as it is.
  for (const Case &c : {Case{std::nullopt, 1}, Case{0, 1}, Case{1, 1}, Case{3, 3}}) {
    // Removes the previous row's value, without which the absent case would only hold while it
    // comes first.
    board.pcf().numbers.erase("osfilesupport");
    if (c.value) board.pcf().numbers["osfilesupport"] = *c.value;
    // ctx outlives each run, so a mode left from the previous row could otherwise pass for a fresh
    // one.
    ctx = {};
    (void)run_init();
    // 99 stands for the absent key in the failure message only.
    EXPECT_EQ(ctx.file_mode, c.mode) << (c.value ? *c.value : 99);
  }
}

TEST_F(BootContextTest, StringCopyRules) {
  attach();
  board.pcf().strings["k"] = "value";
  char field[6] = "old";
  // Three refusals that must leave the field alone: a missing key, a size of 5 for a text that
  // needs 6 bytes with its terminator, and a null destination.
  sim::RunOutcome out = sim::sim_run(board, [&] {
    bootfile_str_config_get("absent", sizeof field, field);
    bootfile_str_config_get("k", 5, field);
    bootfile_str_config_get("k", 6, nullptr);
    return EFI_SUCCESS;
  });
  EXPECT_STREQ(field, "old");
  EXPECT_EQ(out.log,
            (std::vector<std::string>{"Get string for absent null\r\n", "[ERROR] Buffer too short for k, (5>=5)\r\n",
                                      "[ERROR] Invalid parameters for k: len=0x6\n\r"}));
  (void)sim::sim_run(board, [&] {
    // Six bytes hold the five characters and the terminator exactly, so this copy goes through.
    bootfile_str_config_get("k", sizeof field, field);
    return EFI_SUCCESS;
  });
  EXPECT_STREQ(field, "value");
}

}  // namespace
}  // namespace startup_test
