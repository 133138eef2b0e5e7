// Loading from NOR, NAND and SATA: success, failures, the length bound, and
// the escape to the other area and to the NOR secure area.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/boot/boot_fixture.h"
#include "tests/boot/ext4_image.h"
#include "loader/boot/check/cc_head.h"
#include "loader/boot/unpack/unpack.h"
#include "loader/devices/time_stats.h"

namespace boot_test {
namespace {

// The index is the area number: SetUp copies these offsets into area_addr, and cur_area picks one
// of them. Main and backup lie 0x200000 bytes apart, so a package put into the main area must stay
// below that size or it runs into the backup.
constexpr uint64_t kArea[3] = {0x000000, 0x200000, 0x800000};  // NAND/NOR main, backup; NOR secure
constexpr uint32_t kFail = 0xFFFFFFFFu;
// Indexed by area, while SATA partitions count from 1: area 0 reads partition 1 at kPath[0], and
// area 1 reads partition 2 at kPath[1].
const char *const kPath[2] = {"/os/main/ospkg.bin", "/os/backup/ospkg.bin"};

// Sets up a one-package boot from NAND area 0; a test changes load_type, cur_area or file_mode
// before it loads. The put helpers fill the simulated media, load_os_file or bootfile_load copies
// from there to the load address, and loaded and expect_unpacks look at the result in board
// memory.
class LoadTest : public BootFixture {
 protected:
  // Three different sizes give each part its own length in the log. With the 352-byte (0x160) head
  // added, they are 0x3160, 0x1160 and 0x560.
  Bytes kernel = payload(0x3000, 1), initrd = payload(0x1000, 2), dtb = payload(0x400, 3);
  Bytes pkg;
  std::string tmp;

  void SetUp() override {
    BootFixture::SetUp();
    // 8 MiB is 0x800000 bytes, so the NAND ends just where the third area would begin. It holds
    // main and backup only; the secure area exists in NOR alone.
    board.nand().image.resize(8u << 20);
    ctx.file_mode = 1;
    ctx.load_type = LOAD_TYPE_NANDFLASH;
    BootFile &f = ctx.files[BOOT_FILE_OSPKG];
    for (int a = 0; a < 3; a++) f.area_addr[a] = kArea[a];
    std::strcpy(f.dir[0], kPath[0]);
    std::strcpy(f.dir[1], kPath[1]);
    pkg = osfile::build_package(kernel, initrd, dtb);
    // mkdtemp replaces the X characters in place, so the template has to be a writable array and
    // not a string literal.
    char tmpl[] = "/tmp/tessarin-load-XXXXXX";
    tmp = mkdtemp(tmpl);
  }
  void TearDown() override {
    BootFixture::TearDown();
    // With an error_code, remove_all reports a failure there and does not throw out of the
    // teardown.
    std::error_code ec;
    std::filesystem::remove_all(tmp, ec);
  }

  // Copies without a bounds check: off plus the size of b must lie within the image, which has to
  // be resized beforehand.
  void nand_put(uint64_t off, const Bytes &b) { std::copy(b.begin(), b.end(), board.nand().image.bytes.begin() + off); }
  void nor_put(uint64_t off, const Bytes &b) { std::copy(b.begin(), b.end(), board.nor().image.bytes.begin() + off); }
  // Partition 1 or 2 with the package at its path (or without it).
  void sata_partition(uint32_t partition, bool with_file) {
    // The partition number is part of the file name, so both partitions can have an image at once.
    // A second call for the same partition uses the same path again.
    std::string img = tmp + "/part" + std::to_string(partition) + ".img";
    std::map<std::string, std::vector<uint8_t>> files;
    // This file is in the image either way, so a partition without the package still has an /os
    // directory and mounts; only the read of the package can fail.
    files["/os/readme"] = {'x'};
    if (with_file) files[kPath[partition - 1]] = pkg;
    std::string why;
    ASSERT_TRUE(make_ext4_image(img, files, 1024, &why)) << why;
    sim::ext4_model().partition_images[partition] = img;
  }
  void require_mke2fs() {
    if (mke2fs_path().empty()) GTEST_SKIP() << "mke2fs (e2fsprogs) is not installed";
  }
  // Reads back as many bytes as the package has, from the address the loader copies to. Comparing
  // with pkg therefore shows that head and data arrived whole.
  Bytes loaded() { return get(kLoadAddr[BOOT_FILE_OSPKG], pkg.size()); }
  // Needs a successful load first, since unpack_os_file works on the package left in memory. It
  // then compares each part at its own load address, without the 352-byte head that the part
  // carried inside the package.
  void expect_unpacks() {
    ASSERT_EQ(unpack_os_file(&ctx), 0u) << log_dump();
    EXPECT_EQ(get(kLoadAddr[BOOT_FILE_KERNEL], kernel.size()), kernel);
    EXPECT_EQ(get(kLoadAddr[BOOT_FILE_INITRD], initrd.size()), initrd);
    EXPECT_EQ(get(kLoadAddr[BOOT_FILE_DTB], dtb.size()), dtb);
  }
};

TEST_F(LoadTest, PackageFromNandBootsThroughUnpack) {
  nand_put(kArea[0], pkg);
  ASSERT_EQ(load_os_file(&ctx), 0u) << log_dump();
  EXPECT_EQ(loaded(), pkg);
  EXPECT_TRUE(logged("Load OS from nandflash\r\n"));
  EXPECT_TRUE(logged("Begin to check ospkg\r\n"));
  EXPECT_TRUE(logged("Begin to extract ospkg\r\n"));
  // One read fetches the 0x160-byte head, which gives the length; the second starts at the same
  // offset again and fetches the whole file, head included.
  EXPECT_EQ(board.call_count(BS_GROUP_NAND_FLASH, BS_NAND_FLASH_READ), 2u);
  expect_unpacks();
}

// Every line of a good package's load, check and unpacking, in order (the
// sample board's transcript holds the same lines).
TEST_F(LoadTest, PackageFromNandLinesInOrder) {
  nand_put(kArea[0], pkg);
  // Start-up has made the time statistics (switched off) by now.
  g_time_stats = nullptr;
  time_stats_init();
  // Drops whatever was logged up to here, including by time_stats_init, so that the list below can
  // begin with the first line of the load.
  board.clear_log();
  ASSERT_EQ(load_os_file(&ctx), 0u) << log_dump();
  ASSERT_EQ(unpack_os_file(&ctx), 0u) << log_dump();
  auto hex = [](uint64_t v) {
    char b[24];
    std::snprintf(b, sizeof b, "0x%llx", (unsigned long long)v);
    return std::string(b);
  };
  // The length in the log counts the data behind the package's own 352-byte head, while the second
  // mtd read covers the full package size.
  const std::string data_len = hex(pkg.size() - 352);
  // Builds the three lines logged for one part. For the kernel, 0x3000 bytes plus the 0x160 head
  // give len=0x3160, and the copy line shows the same size because the head is copied too.
  auto sub = [&](const char *id, const char *name, const Bytes &payload) {
    const std::string len = hex(payload.size() + 352);
    return std::vector<std::string>{"file_num=3, file_len=" + data_len + "\r\n",
                                    std::string("Get cc sub file(") + id + "), len=" + len + "\r\n",
                                    std::string("Copy ") + name + ", size=" + len + "\r\n"};
  };
  std::vector<std::string> want = {
      "Can not find env env_fastboot\r\n",
      "Load OS from nandflash\r\n",
      "file_mod = 1. \r\n",
      "Load ospkg from mtd(0x0) area0\r\n",
      "mtd read offset: 0x0 border_offset: 0x800000 length: 0x160\r\n",
      "mtd read offset: 0x0 border_offset: 0x800000 length: " + hex(pkg.size()) + "\r\n",
      "Begin to check ospkg\r\n",
      "CC file length = " + data_len + "\r\n",
      "Can not get 'crl_to_kernel_enable' num from pcf.[2]\r\n",
      "Verify ospkg sig\r\n",
      "Can not get 'sb_sig_ns_support' num from pcf.[2]\r\n",
      "No need to verify sig\r\n",
      "Check ospkg cost time: 0ms\r\n",
      "Begin to extract ospkg\r\n",
  };
  // The parts come out in the order kernel, initrd, dtb, and each one is copied before the next is
  // looked up.
  for (const auto &lines :
       {sub("0x168d200", "kernel", kernel), sub("0x168d300", "initrd", initrd), sub("0x168d400", "dtb", dtb)})
    want.insert(want.end(), lines.begin(), lines.end());
  // The heads are reported only after all three copies, so these lines stand together at the end
  // and not after each part.
  for (int i = 0; i < 3; i++) want.push_back("Head fileid 0x0, sub_num 0x1\r\n");
  want.push_back("Can not get 'multdtbmod' num from pcf.[2]\r\n");
  // Compares the complete log, so an additional, missing or reordered line fails here, unlike the
  // checks with logged.
  EXPECT_EQ(log(), want);
  g_time_stats = nullptr;  // its blocks go with this board
}

// The test writes the package to the backup offset only, so a load that ignored cur_area and read
// area 0 would not find it.
TEST_F(LoadTest, PackageFromNorBackupArea) {
  ctx.load_type = LOAD_TYPE_NORFLASH;
  ctx.cur_area = 1;
  nor_put(kArea[1], pkg);
  ASSERT_EQ(load_os_file(&ctx), 0u) << log_dump();
  EXPECT_TRUE(logged("Load OS from norflash\r\n"));
  char line[96];
  std::snprintf(line, sizeof line, "Load ospkg from flash area1, len=0x%zx\r\n", pkg.size());
  EXPECT_TRUE(logged(line)) << log_dump();
  expect_unpacks();
}

TEST_F(LoadTest, PackageFromSata) {
  require_mke2fs();
  ctx.load_type = LOAD_TYPE_SATA;
  sata_partition(1, true);
  ASSERT_EQ(load_os_file(&ctx), 0u) << log_dump();
  EXPECT_EQ(loaded(), pkg);
  // The file comes in one read between mount and unmount; unlike flash, there is no separate read
  // for the head.
  EXPECT_EQ(sim::ext4_model().events, (std::vector<std::string>{"mount 1", std::string("read ") + kPath[0], "umount"}));
  expect_unpacks();
}

// Mode 3 loads kernel, initrd and device tree as files of their own. With the ACPI flag set the
// third is left out, so the load succeeds although no tree was written at its offset.
TEST_F(LoadTest, SeparateFilesSkipTreeOnAcpiBoot) {
  ctx.file_mode = 3;
  ctx.acpi_boot_flag = 1;
  ctx.load_type = LOAD_TYPE_NORFLASH;
  // Indexed by file number like ctx.files. Entry 0 only fills the place, as the loop below starts
  // at 1.
  const uint64_t off[4] = {0, 0x100000, 0x180000, 0x1C0000};
  nor_put(off[1], osfile::build_simple(kernel, osfile::kKernelId));
  nor_put(off[2], osfile::build_simple(initrd, osfile::kInitrdId));
  // The same t appears in the log as "Begin to check file t", which is how the checks below tell
  // the files apart.
  for (uint32_t t = 1; t <= 3; t++) ctx.files[t].area_addr[0] = off[t];
  ASSERT_EQ(load_os_file(&ctx), 0u) << log_dump();
  EXPECT_TRUE(logged("Begin to check file 1\r\n"));
  EXPECT_TRUE(logged("Begin to check file 2\r\n"));
  EXPECT_FALSE(logged("Begin to check file 3\r\n"));
}

// Length bound: a head whose data would fill the region exactly is read,
// one byte more is refused before the second read.
TEST_F(LoadTest, FlashLengthBound) {
  for (uint32_t type : {LOAD_TYPE_NORFLASH, LOAD_TYPE_NANDFLASH}) {
    // The head is built anew for both lengths: extra 0 must pass and extra 1 must fail, for either
    // flash type.
    for (uint64_t extra : {0u, 1u}) {
      board.clear_calls();
      board.clear_log();
      ctx.load_type = type;
      uint64_t max = ctx.files[BOOT_FILE_OSPKG].max_size;
      Bytes head = osfile::build_simple(payload(16), osfile::kKernelId);
      // Only the head is kept. That is enough because the test calls bootfile_load, which here
      // returns 0 without valid data behind the head; load_os_file would go on to check the
      // package.
      head.resize(352);
      // The field counts data without the head, so head and data together make max + extra. With
      // max 0x800000 the field is 0x7FFEA0 for the exact fit and 0x7FFEA1 for one byte more, which
      // the log shows as the total 0x800001.
      osfile::put_be32(head, osfile::kOffDataLen, (uint32_t)(max - 352 + extra));
      if (type == LOAD_TYPE_NORFLASH)
        nor_put(kArea[0], head);
      else
        nand_put(kArea[0], head);
      uint32_t op = type == LOAD_TYPE_NORFLASH ? BS_NOR_FLASH_READ : BS_NAND_FLASH_READ;
      uint32_t group = type == LOAD_TYPE_NORFLASH ? BS_GROUP_NOR_FLASH : BS_GROUP_NAND_FLASH;
      uint32_t r = bootfile_load(&ctx, BOOT_FILE_OSPKG);
      if (extra == 0) {
        EXPECT_EQ(r, 0u) << type;
        ASSERT_EQ(board.call_count(group, op), 2u);
        // The last argument of the second read is the length, and it must be the whole region.
        // From offset 0 this also just fits the 0x800000-byte NAND image.
        EXPECT_EQ(board.calls(group, op)[1].args.back(), max) << type;
      } else {
        EXPECT_EQ(r, LOAD_ERR_FLASH) << type;
        // Only the head was read: the length is refused before anything is copied for the whole
        // file.
        EXPECT_EQ(board.call_count(group, op), 1u) << type;
        EXPECT_TRUE(logged_part(type == LOAD_TYPE_NORFLASH ? "[ERROR] Load ospkg from flash area0, len=0x800001"
                                                           : "[ERROR] Load ospkg from mtd_nand area0, len=0x800001"))
            << log_dump();
      }
    }
  }
}

TEST_F(LoadTest, NorReadFailures) {
  ctx.load_type = LOAD_TYPE_NORFLASH;
  nor_put(kArea[0], pkg);
  // The last two arguments are how many calls to let through and how many to fail, so this hits
  // the first read, the one for the head. Below, 1 and 1 let the head pass and fail the read of
  // the whole file.
  board.fail(BS_GROUP_NOR_FLASH, BS_NOR_FLASH_READ, -5, 0, 1);
  EXPECT_EQ(bootfile_load(&ctx, BOOT_FILE_OSPKG), LOAD_ERR_FLASH);
  EXPECT_TRUE(logged("[ERROR] Read from flash failed, [-5]\n\r"));
  board.clear_failures();
  board.fail(BS_GROUP_NOR_FLASH, BS_NOR_FLASH_READ, -6, 1, 1);
  // Both driver codes end as LOAD_ERR_FLASH; the original -5 or -6 is seen only in the log. Only
  // the message for the second read names a length.
  EXPECT_EQ(bootfile_load(&ctx, BOOT_FILE_OSPKG), LOAD_ERR_FLASH);
  char line[80];
  std::snprintf(line, sizeof line, "[ERROR] Read from flash failed, len=0x%zx [-6]\n\r", pkg.size());
  EXPECT_TRUE(logged(line)) << log_dump();
}

// Unlike NOR, the NAND path hands the driver's code on as its result. The log prints it in
// decimal, so 0x77 appears as 119 and 0x78 as 120.
TEST_F(LoadTest, NandReadFailureInjection) {
  nand_put(kArea[0], pkg);
  // The head read covers offsets 0 to 0x15F and misses this range at 0x1000. The package is longer
  // than its 0x3000-byte kernel, so the second read runs through it.
  board.nand().fail_reads_in(kArea[0] + 0x1000, 16, 0x77);
  // The head still reads; the whole file touches the bad range.
  EXPECT_EQ(bootfile_load(&ctx, BOOT_FILE_OSPKG), 0x77u);
  char line[80];
  std::snprintf(line, sizeof line, "[ERROR] Read data from mtd failed, len=0x%zx [119]\n\r", pkg.size());
  EXPECT_TRUE(logged(line)) << log_dump();
  board.nand().bad_reads.clear();
  // One bad byte at the start of the area is enough to fail the head read, so no second read is
  // needed to see this error.
  board.nand().fail_reads_in(kArea[0], 1, 0x78);
  EXPECT_EQ(bootfile_load(&ctx, BOOT_FILE_OSPKG), 0x78u);
  EXPECT_TRUE(logged("[ERROR] Read head from mtd failed, len=0x160 [120]\n\r"));
}

TEST_F(LoadTest, InvalidLoadType) {
  ctx.load_type = 6;
  EXPECT_EQ(load_os_file(&ctx), LOAD_ERR_TYPE);
  EXPECT_TRUE(logged("[ERROR] Invalid load type=6\n\r"));
  // The type is refused before a source is named, so no line announces a load.
  EXPECT_FALSE(logged_part("Load OS from"));
}

// Escape: source x "escape_support" x what each area holds.
TEST_F(LoadTest, EscapeTable) {
  enum Src { kNand, kSata, kNor };
  // One row gives the source, the setting, which areas hold a package, and then what must be left
  // behind: the result, the type and area in ctx, and lines that must be in the log. Other lines
  // may be there too.
  struct Case {
    const char *what;
    Src src;
    int escape;  // -1 absent
    bool main_ok, backup_ok, secure_ok;
    // A good backup still gives a failure code: the loader switches cur_area to 1 and asks for a
    // reboot instead of going on. A good secure area gives 0, because that package is loaded at
    // once.
    uint32_t code;
    // The values in ctx after the call. A fallback to the secure area changes both, to NOR and
    // area 2, and they stay so even when that last load fails too.
    uint32_t load_type, cur_area;
    std::vector<const char *> lines;
  } cases[] = {
      {"nand main ok", kNand, 1, true, true, true, 0, LOAD_TYPE_NANDFLASH, 0, {}},
      {"nand no escape key",
       kNand,
       -1,
       false,
       true,
       true,
       kFail,
       LOAD_TYPE_NANDFLASH,
       0,
       {"Can't get escape support from config\n\r", "[ERROR] Failed to read OS from cur area\r\n"}},
      {"nand escape 0",
       kNand,
       0,
       false,
       true,
       true,
       kFail,
       LOAD_TYPE_NANDFLASH,
       0,
       {"[ERROR] Failed to read OS from cur area\r\n"}},
      {"nand backup ok",
       kNand,
       1,
       false,
       true,
       true,
       kFail,
       LOAD_TYPE_NANDFLASH,
       1,
       {"[ERROR] Failed to read OS from cur area, try escape from other area\r\n",
        "Another area is ok, need reboot\r\n"}},
      {"nand secure ok",
       kNand,
       1,
       false,
       false,
       true,
       0,
       LOAD_TYPE_NORFLASH,
       2,
       {"[ERROR] Failed to read OS from other area. now reading from nor.\r\n"}},
      {"nand all fail",
       kNand,
       2,
       false,
       false,
       false,
       kFail,
       LOAD_TYPE_NORFLASH,
       2,
       {"[ERROR] Failed to read OS from other area. now reading from nor.\r\n"}},
      {"sata backup ok",
       kSata,
       1,
       false,
       true,
       true,
       kFail,
       LOAD_TYPE_SATA,
       1,
       {"Another area is ok, need reboot\r\n"}},
      {"sata secure ok",
       kSata,
       1,
       false,
       false,
       true,
       0,
       LOAD_TYPE_NORFLASH,
       2,
       {"[ERROR] Failed to read OS from other area. now reading from nor.\r\n"}},
      {"sata escape 0",
       kSata,
       0,
       false,
       true,
       true,
       0xFFFFFFFEu,
       LOAD_TYPE_SATA,
       0,
       {"[ERROR] Failed to read OS from cur area\r\n"}},
      {"nor never escapes",
       kNor,
       1,
       false,
       true,
       true,
       kFail,
       LOAD_TYPE_NORFLASH,
       0,
       {"[ERROR] Failed to read OS from cur area\r\n"}},
  };
  for (const auto &c : cases) {
    // Only the SATA rows need mke2fs, so the NAND and NOR rows still run without it.
    if (c.src == kSata && mke2fs_path().empty()) continue;
    SCOPED_TRACE(c.what);
    board.clear_log();
    // Each row needs images without the packages of the row before, because an area marked false
    // is simply not written. The NOR gets 16 MiB so that the secure area at 0x800000 lies inside
    // it.
    board.nand().image.resize(8u << 20);
    board.nor().image.resize(16u << 20);
    // An escape leaves cur_area at 1 or 2, so the next row has to be put back to the main area.
    ctx.cur_area = 0;
    // Erased first so that -1 leaves the key absent, a case with a log line of its own; 0 is a key
    // that is present and switches the escape off.
    board.pcf().numbers.erase("escape_support");
    if (c.escape >= 0) board.pcf().numbers["escape_support"] = (uint64_t)c.escape;
    if (c.src == kNand) {
      ctx.load_type = LOAD_TYPE_NANDFLASH;
      if (c.main_ok) nand_put(kArea[0], pkg);
      if (c.backup_ok) nand_put(kArea[1], pkg);
    } else if (c.src == kSata) {
      ctx.load_type = LOAD_TYPE_SATA;
      sata_partition(1, c.main_ok);
      sata_partition(2, c.backup_ok);
    } else {
      ctx.load_type = LOAD_TYPE_NORFLASH;
      if (c.main_ok) nor_put(kArea[0], pkg);
      if (c.backup_ok) nor_put(kArea[1], pkg);
    }
    // The secure copy goes to NOR whatever the source is, since NAND and SATA both fall back to it
    // there.
    if (c.secure_ok) nor_put(kArea[2], pkg);
    EXPECT_EQ(load_os_file(&ctx), c.code) << log_dump();
    EXPECT_EQ(ctx.load_type, c.load_type);
    EXPECT_EQ(ctx.cur_area, c.cur_area);
    for (const char *l : c.lines) EXPECT_TRUE(logged(l)) << l << "\n" << log_dump();
    // Checks the memory only for rows that ended well through NOR, which proves that the secure
    // copy really reached the load address.
    if (c.code == 0 && c.load_type == LOAD_TYPE_NORFLASH) EXPECT_EQ(loaded(), pkg);
  }
}

TEST_F(LoadTest, SataMountFailure) {
  require_mke2fs();
  ctx.load_type = LOAD_TYPE_SATA;
  sata_partition(1, true);
  // Damages the image after it was registered; the model holds its path, so the mount meets the
  // broken superblock.
  ASSERT_TRUE(corrupt_superblock(sim::ext4_model().partition_images[1]));
  EXPECT_EQ(load_os_file(&ctx), kFail);
  EXPECT_TRUE(logged("[ERROR] ext4 mount fail.[ffffffff]\r\n")) << log_dump();
  EXPECT_TRUE(logged("[ERROR] Failed to mount area0 ext4.\r\n"));
  EXPECT_EQ(sim::ext4_model().events, (std::vector<std::string>{"mount 1 failed"}));  // no unmount
  // A failed mount alone does not ask for a disk power cycle; this test leaves the "ssd_power_dfx"
  // setting alone.
  EXPECT_EQ(g_ssd_power_down, 0u);
}

TEST_F(LoadTest, SataReadFailures) {
  require_mke2fs();
  ctx.load_type = LOAD_TYPE_SATA;
  // The mount works and only the package is missing, so the result is the read's own code and the
  // partition is still unmounted.
  sata_partition(1, false);
  EXPECT_EQ(bootfile_load(&ctx, BOOT_FILE_OSPKG), (uint32_t)sim::kSimExt4NoFile);
  EXPECT_TRUE(logged("[ERROR] ext4 file read fail.[fffffffe]\r\n"));
  char line[96];
  std::snprintf(line, sizeof line, "[ERROR] Failed to read ext4 %s file.\n\r", kPath[0]);
  EXPECT_TRUE(logged(line));
  EXPECT_EQ(sim::ext4_model().events.back(), "umount");

  // Exactly the room the loader gives, and one byte more.
  sata_partition(1, true);
  // max_size is the room offered to the read. A file of just that size fits, and with one byte
  // less the read is refused with its own code.
  ctx.files[BOOT_FILE_OSPKG].max_size = pkg.size();
  EXPECT_EQ(bootfile_load(&ctx, BOOT_FILE_OSPKG), 0u);
  ctx.files[BOOT_FILE_OSPKG].max_size = pkg.size() - 1;
  EXPECT_EQ(bootfile_load(&ctx, BOOT_FILE_OSPKG), (uint32_t)sim::kSimExt4TooLarge);
  // Puts the normal room back, so the cases below fail for their own reason and not for size.
  ctx.files[BOOT_FILE_OSPKG].max_size = kPkgMaxSize;

  board.clear_log();
  // Without the operation there is no code to report: the general line about the file is logged,
  // but not the one that prints a read code.
  board.remove_op(BS_GROUP_EXT4, BS_EXT4_READ_FILE);
  EXPECT_EQ(bootfile_load(&ctx, BOOT_FILE_OSPKG), kFail);
  EXPECT_TRUE(logged(line));
  EXPECT_FALSE(logged_part("ext4 file read fail"));
  // With the whole group gone the mount already fails, so the message is the one for the mount and
  // no longer the one for the file.
  board.remove_group(BS_GROUP_EXT4);
  EXPECT_EQ(bootfile_load(&ctx, BOOT_FILE_OSPKG), kFail);
  EXPECT_TRUE(logged("[ERROR] Failed to mount area0 ext4.\r\n"));
}

int g_positive_mounts = 0;
// Reports a positive code and opens nothing. Being a plain function, it keeps its count in a
// variable outside.
int positive_mount(uint32_t) {
  g_positive_mounts++;
  return 5;
}

// A mount result above zero is logged as a failure, yet the loader goes on to the read. Compare
// SataMountFailure, where ffffffff ends the load before any read.
TEST_F(LoadTest, SataPositiveMountStillReads) {
  require_mke2fs();
  ctx.load_type = LOAD_TYPE_SATA;
  sata_partition(1, true);
  board.set_op_fn(BS_GROUP_EXT4, BS_EXT4_MOUNT, positive_mount);
  // The stand-in did not open the image: the read then fails as unmounted.
  EXPECT_EQ(bootfile_load(&ctx, BOOT_FILE_OSPKG), (uint32_t)sim::kSimExt4Failed);
  EXPECT_EQ(g_positive_mounts, 1);
  EXPECT_TRUE(logged("[ERROR] ext4 mount fail.[5]\r\n"));
  EXPECT_EQ(board.call_count(BS_GROUP_EXT4, BS_EXT4_READ_FILE), 1u);
}

}  // namespace
}  // namespace boot_test
