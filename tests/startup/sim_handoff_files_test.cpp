// Hand-off files written by the boot process straight from simulated DDR
// (tessarin-sim's way), and the run outputs that then leave them as they are.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "loader/boot/prepare/handoff/handoff.h"
#include "platform/phys_mem.h"
#include "platform/platform.h"
#include "sim/cli/handoff_report.h"
#include "tests/platform/platform_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kDdrBase = 0x80000000ull;
// The kernel runs from 0x80100000 to 0x80600003 and the initrd starts at 0x80800000, so the ranges
// never overlap. The tails of 3 bytes past a round size would show a copy that stops at a whole
// block.
constexpr uint64_t kKernelAt = kDdrBase + 0x100000, kKernelSize = (5u << 20) + 3;
constexpr uint64_t kInitrdAt = kDdrBase + 0x800000, kInitrdSize = 4099;
constexpr uint64_t kDtbAt = kDdrBase + 0xA00000, kDtbSize = 64;

// Global because handing_off has a fixed signature with no room for test data, so a test must
// change it before the run starts.
BootLinuxParams g_params;
const char kCmdline[] = "console=ttyS0";

EfiStatus handing_off(EfiHandle, EfiSystemTable *) {
  auto boot = bs_op<BsBootBootupLinuxFdtFn>(BS_GROUP_BOOT, BS_BOOT_BOOTUP_LINUX_FDT);
  return static_cast<EfiStatus>(boot(&g_params));
}

// A file that cannot be opened reads as an empty vector, so an empty result does not prove that
// the file exists.
std::vector<uint8_t> file_bytes(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class SimHandoffFilesTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    // The process id keeps test processes running side by side out of each other's directory, and
    // whatever an earlier process with the same id left there is removed first.
    out_ = fs::path(::testing::TempDir()) / ("handoff-files-" + std::to_string(getpid()));
    fs::remove_all(out_);
    fs::create_directories(out_);
    ASSERT_TRUE(board().map_ddr({{kDdrBase, 16u << 20}}));
    // The seeds make the three contents differ from the first byte (1, 2 and 3), so swapped files
    // would fail the comparisons.
    for (auto [at, size, seed] : {std::tuple{kKernelAt, kKernelSize, 1}, std::tuple{kInitrdAt, kInitrdSize, 2},
                                  std::tuple{kDtbAt, kDtbSize, 3}}) {
      uint8_t *p = static_cast<uint8_t *>(phys_to_ptr(at, size));
      for (uint64_t i = 0; i < size; ++i) p[i] = static_cast<uint8_t>(i * 7 + seed);
    }
    g_params = {kKernelAt,
                kKernelSize,
                kInitrdAt,
                kInitrdSize,
                kDtbAt,
                kDtbSize,
                static_cast<uint64_t>(reinterpret_cast<uintptr_t>(kCmdline))};
  }
  void TearDown() override {
    PlatformTest::TearDown();
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the teardown.
    fs::remove_all(out_, ec);
  }
  std::vector<uint8_t> ddr(uint64_t at, uint64_t size) {
    const uint8_t *p = static_cast<const uint8_t *>(phys_to_ptr(at, size));
    return std::vector<uint8_t>(p, p + size);
  }
  fs::path out_;
};

TEST_F(SimHandoffFilesTest, FilesComeStraightFromDdrAndStayAsWritten) {
  board().handoff_files_dir = out_.string();
  const sim::RunOutcome run = sim::sim_run_boot_forked(board(), handing_off);
  ASSERT_EQ(run.end, sim::RunEnd::kHandOffFdt);
  ASSERT_TRUE(board().handoff.has_value());
  const sim::HandOffCapture &h = *board().handoff;
  // No copy of kernel and initrd came back through the pipe; the tree did.
  EXPECT_TRUE(h.kernel.empty());
  EXPECT_TRUE(h.initrd.empty());
  EXPECT_EQ(h.dtb, ddr(kDtbAt, kDtbSize));
  EXPECT_TRUE(h.readable);
  EXPECT_EQ(h.files_error, "");
  EXPECT_EQ(file_bytes(out_ / "kernel.bin"), ddr(kKernelAt, kKernelSize));
  EXPECT_EQ(file_bytes(out_ / "initrd.bin"), ddr(kInitrdAt, kInitrdSize));
  EXPECT_EQ(file_bytes(out_ / "dtb.bin"), ddr(kDtbAt, kDtbSize));

  // The outputs step leaves them and adds the command line.
  std::string error;
  // The capture's kernel and initrd are empty, so writing the files from it would leave kernel.bin
  // with no bytes. The next comparisons prove that this does not happen.
  ASSERT_TRUE(simcli::write_handoff_files(h, out_, &error)) << error;
  EXPECT_EQ(file_bytes(out_ / "kernel.bin"), ddr(kKernelAt, kKernelSize));
  EXPECT_EQ(file_bytes(out_ / "initrd.bin").size(), kInitrdSize);
  const std::vector<uint8_t> cmdline = file_bytes(out_ / "cmdline.txt");
  EXPECT_EQ(std::string(cmdline.begin(), cmdline.end()), kCmdline);

  // Outputs that go somewhere else take the boot's files along.
  const fs::path other = out_ / "other";
  fs::create_directories(other);
  // A link there is replaced, not written through.
  std::ofstream(out_ / "not-an-output") << "kept";
  fs::create_symlink(out_ / "not-an-output", other / "kernel.bin");
  ASSERT_TRUE(simcli::write_handoff_files(h, other, &error)) << error;
  for (const char *name : {"kernel.bin", "initrd.bin", "dtb.bin"}) {
    EXPECT_EQ(file_bytes(other / name), file_bytes(out_ / name)) << name;
  }
  // Reading through a surviving link would give the same kernel bytes, so the comparison above
  // cannot tell a link from a file. This check and the one on the link's old target can.
  EXPECT_FALSE(fs::is_symlink(other / "kernel.bin"));
  const std::vector<uint8_t> kept = file_bytes(out_ / "not-an-output");
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "kept");
  EXPECT_EQ(file_bytes(other / "kernel.bin").size(), kKernelSize);
}

TEST_F(SimHandoffFilesTest, RangeOutsideDdrAndUnwritableDirectoryAreReported) {
  // Only the initrd's address is wrong, so the run still ends in a hand-off and the kernel file is
  // still complete.
  g_params.initrd_addr = 0x10;  // not DDR
  board().handoff_files_dir = out_.string();
  ASSERT_EQ(sim::sim_run_boot_forked(board(), handing_off).end, sim::RunEnd::kHandOffFdt);
  EXPECT_FALSE(board().handoff->readable);
  // file_size throws for a missing file, so this also proves that initrd.bin was created, which
  // file_bytes could not show.
  EXPECT_EQ(fs::file_size(out_ / "initrd.bin"), 0u);
  EXPECT_EQ(file_bytes(out_ / "kernel.bin"), ddr(kKernelAt, kKernelSize));

  // This directory is never created, so the first file written, kernel.bin, is the one the error
  // names.
  board().handoff_files_dir = (out_ / "missing").string();
  ASSERT_EQ(sim::sim_run_boot_forked(board(), handing_off).end, sim::RunEnd::kHandOffFdt);
  const sim::HandOffCapture &h = *board().handoff;
  EXPECT_EQ(h.files_error, (out_ / "missing" / "kernel.bin").string() + ": cannot write");
  // The outputs step has nothing to write them from and says why.
  std::string error;
  EXPECT_FALSE(simcli::write_handoff_files(h, out_, &error));
  EXPECT_EQ(error, h.files_error);
}

}  // namespace
