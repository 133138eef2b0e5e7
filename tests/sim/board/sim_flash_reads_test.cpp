// NAND reads as tessarin-sim makes them: from the image's file where it has
// one, mapped copy-on-write into simulated DDR when asked, and always the
// bytes the image holds at the time of the read.
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "platform/phys_mem.h"
#include "tests/platform/platform_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kImageSize = 6u << 20;
constexpr uint64_t kDdrBase = 0x80000000ull;

class SimFlashReadsTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    dir_ = fs::path(::testing::TempDir()) / ("flash-reads-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    std::mt19937_64 rng(5);
    image_.resize(kImageSize);
    for (auto &b : image_) b = static_cast<uint8_t>(rng());
    std::ofstream(dir_ / "nand.bin", std::ios::binary)
        .write(reinterpret_cast<const char *>(image_.data()), static_cast<std::streamsize>(image_.size()));
    std::string error;
    ASSERT_TRUE(board().load_profile_text(
        R"({"nand": {"size": )" + std::to_string(kImageSize) + R"(, "image": "nand.bin"}})", dir_.string(), &error))
        << error;
    ASSERT_TRUE(board().nand().image.bytes.file_backed());
    ASSERT_TRUE(board().map_ddr({{kDdrBase, 16u << 20}}));
    read_ = bs_op<BsNandFlashReadFn>(BS_GROUP_NAND_FLASH, BS_NAND_FLASH_READ);
    ASSERT_NE(read_, nullptr);
  }
  void TearDown() override {
    PlatformTest::TearDown();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  uint8_t *ddr(uint64_t off, uint64_t len) { return static_cast<uint8_t *>(phys_to_ptr(kDdrBase + off, len)); }
  void check_mapped_reads(const fs::path &file);
  static std::vector<uint8_t> file_bytes(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }

  fs::path dir_;
  std::vector<uint8_t> image_;
  BsNandFlashReadFn read_ = nullptr;
};

// What a read gives, by how the image is held: its file (privately mapped or
// the output file), or memory once written through the image.
TEST_F(SimFlashReadsTest, ReadsGiveWhatTheImageHolds) {
  struct Case {
    const char *name;
    bool to_file;  // the image works on an output file (shared mapping)
    bool write;    // a byte changed through the image before the read
  };
  const Case cases[] = {
      {"private mapping", false, false},
      {"private mapping, written", false, true},
      {"output file", true, false},
      {"output file, written", true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    ASSERT_TRUE(board().load_profile_text(
        R"({"nand": {"size": )" + std::to_string(kImageSize) + R"(, "image": "nand.bin"}})", dir_.string(), &error));
    std::vector<uint8_t> expect = image_;
    if (c.to_file) ASSERT_TRUE(board().nand().image.bytes.map_to_file((dir_ / "out.bin").string(), &error)) << error;
    if (c.write) {
      board().nand().image.bytes[5000] ^= 0xFF;
      expect[5000] ^= 0xFF;
    }
    for (bool map : {false, true}) {
      board().nand().map_reads_into_ddr = map;
      std::vector<uint8_t> heap(8000);
      ASSERT_EQ(read_(1000, kImageSize, heap.data(), heap.size()), 0);
      EXPECT_EQ(0, std::memcmp(heap.data(), expect.data() + 1000, heap.size()));
      // Large enough to be mapped, at an offset that lines up with DDR.
      const uint64_t off = 4096 * 3 + 700, len = (3u << 20) + 333;
      ASSERT_EQ(read_(off, kImageSize, ddr(700, len), len), 0);
      EXPECT_EQ(0, std::memcmp(ddr(700, len), expect.data() + off, len));
    }
  }
}

// A mapped read is the image's bytes where the loader left them alone and
// the loader's where it wrote; neither the image nor its file changes, and
// bytes beside the read stay as they were. Both from the profile's file and
// from the output file the image works on.
TEST_F(SimFlashReadsTest, MappedReadsIntoDdrArePrivateCopies) {
  for (bool to_file : {false, true}) {
    SCOPED_TRACE(to_file ? "output file" : "profile file");
    std::string error;
    if (to_file) ASSERT_TRUE(board().nand().image.bytes.map_to_file((dir_ / "out.bin").string(), &error)) << error;
    check_mapped_reads(to_file ? dir_ / "out.bin" : dir_ / "nand.bin");
  }
}

void SimFlashReadsTest::check_mapped_reads(const fs::path &file) {
  board().nand().map_reads_into_ddr = true;
  const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  struct Case {
    const char *name;
    uint64_t nand_off, ddr_off, len;
  };
  const Case cases[] = {
      {"whole pages", 0, 0, 4u << 20},
      {"ragged ends", 100, 100, (2u << 20) + 5000},
      {"not lined up (copied)", 1, 2, (2u << 20) + 1},
      {"too short to map", 0, 0, 64 * 1024},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t fence = c.ddr_off + c.len;
    std::memset(ddr(0, 8u << 20), 0x5A, 8u << 20);
    ASSERT_EQ(read_(c.nand_off, kImageSize, ddr(c.ddr_off, c.len), c.len), 0);
    EXPECT_EQ(0, std::memcmp(ddr(c.ddr_off, c.len), image_.data() + c.nand_off, c.len));
    EXPECT_EQ(*ddr(fence, 1), 0x5A);
    if (c.ddr_off > 0) EXPECT_EQ(*ddr(c.ddr_off - 1, 1), 0x5A);
    // The loader writes into what it read (as the check pads a file).
    uint8_t *mid = ddr(c.ddr_off + page + 17, 8);
    std::memset(mid, 0, 8);
    EXPECT_EQ(mid[0], 0);
    EXPECT_EQ(board().nand().image.bytes[c.nand_off + page + 17], image_[c.nand_off + page + 17]);
  }
  EXPECT_EQ(file_bytes(file), image_);
  // A read outside DDR is copied as ever.
  std::vector<uint8_t> heap(3u << 20);
  ASSERT_EQ(read_(0, kImageSize, heap.data(), heap.size()), 0);
  EXPECT_EQ(0, std::memcmp(heap.data(), image_.data(), heap.size()));
}

}  // namespace

// An erased image made without its memory reads, copies, grows and compares
// as the bytes it stands for, whichever is asked first.
TEST(SimFlashBytes, PendingFillBehavesAsItsBytes) {
  enum Step { kReadAt, kCopy, kResize, kIndex, kCompare };
  for (Step first : {kReadAt, kCopy, kResize, kIndex, kCompare}) {
    SCOPED_TRACE(static_cast<int>(first));
    sim::FlashBytes b;
    b.assign(10000, 0xFF);
    EXPECT_EQ(b.size(), 10000u);
    EXPECT_FALSE(b.empty());
    const std::vector<uint8_t> erased(10000, 0xFF);
    uint8_t out[16];
    switch (first) {
      case kReadAt:
        b.read_at(9990, out, 10);
        EXPECT_EQ(std::vector<uint8_t>(out, out + 10), std::vector<uint8_t>(10, 0xFF));
        break;
      case kCopy: {
        const sim::FlashBytes copy(b);
        EXPECT_EQ(copy, erased);
        break;
      }
      case kResize:
        b.resize(10002, 0x00);
        EXPECT_EQ(b.size(), 10002u);
        EXPECT_EQ(b[9999], 0xFF);
        EXPECT_EQ(b[10001], 0x00);
        b.resize(10000);
        break;
      case kIndex:
        b[3] = 0x12;
        EXPECT_EQ(b[3], 0x12);
        EXPECT_EQ(b[4], 0xFF);
        b[3] = 0xFF;
        break;
      case kCompare:
        break;
    }
    EXPECT_EQ(b, erased);
    b = std::vector<uint8_t>{1, 2};
    EXPECT_EQ(b.size(), 2u);
    EXPECT_EQ(b[1], 2);
  }
}
