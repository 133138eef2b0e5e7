// Our CRC-32 copy is the common single-copy boot-loader environment with 4
// bytes (version, size in KiB) after the CRC. Checked both ways against the
// Debian tools: mkenvimage (u-boot-tools) writes, fw_printenv
// (libubootenv-tool) reads.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/storage/env_fixture.h"

namespace {

using envimg::Mode;

constexpr uint64_t kEnvSize = 0x2000;
// The first value holds spaces and further '=' signs, so both sides must split an entry at its
// first '='.
const std::vector<std::string> kEntries = {"bootargs=console=ttyAMA0,115200 root=/dev/ram rw",
                                           "ipaddr=192.168.1.20",
                                           "eth0.ethaddr=02:11:22:33:44:55",
                                           "early_reset_code=0x81200500",
                                           "BOOT_OK0=1",
                                           "config_cmdline=quiet loglevel=3"};

// Runs cmd through the shell and returns its standard output. status receives what pclose reports,
// or -1 if the pipe can't be opened; a tool that isn't installed shows up as a nonzero status from
// the shell.
std::string run(const std::string &cmd, int *status) {
  std::string out;
  FILE *p = popen(cmd.c_str(), "r");
  if (p == nullptr) {
    *status = -1;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
  *status = pclose(p);
  return out;
}

std::vector<uint8_t> read_file(const std::filesystem::path &path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

class EnvInteropTest : public EnvTest {
 protected:
  void SetUp() override {
    EnvTest::SetUp();
    // Process id and test name keep the files of tests running in parallel apart.
    dir =
        std::filesystem::path(::testing::TempDir()) / ("tessarin_env_" + std::to_string(::getpid()) + "_" +
                                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    configure(Mode::kCrc32, kEnvSize);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir);
    EnvTest::TearDown();
  }
  std::filesystem::path dir;
};

TEST_F(EnvInteropTest, ImageFromMkenvimageLoads) {
  {
    // The inner block closes the file, and so flushes it, before mkenvimage reads it.
    std::ofstream in(dir / "env.txt");
    for (const auto &e : kEntries) in << e << "\n";
  }
  int status = 0;
  // The tool's image is 4 bytes short of the copy: 0x1ffc bytes, to become 0x2000 once version and
  // size are inserted.
  run("mkenvimage -s " + std::to_string(kEnvSize - 4) + " -o '" + (dir / "env.bin").string() + "' '" +
          (dir / "env.txt").string() + "' 2>&1",
      &status);
  ASSERT_EQ(status, 0) << "mkenvimage (u-boot-tools) missing or failed";
  auto image = read_file(dir / "env.bin");
  ASSERT_EQ(image.size(), kEnvSize - 4);

  const uint8_t version_and_size[4] = {3, 0, static_cast<uint8_t>(kEnvSize >> 10), 0};
  // The CRC covers just the data behind the header, so inserting bytes 4-7 leaves it valid. They
  // hold version 3 and 0x2000 >> 10 = 8, both little-endian.
  image.insert(image.begin() + 4, std::begin(version_and_size), std::end(version_and_size));
  put(kMain, image);
  put(kBack, image);
  ASSERT_EQ(Env_init(), 0);
  EXPECT_TRUE(logged("Env_check result 0"));
  // Compared as sets, since the order of the entries isn't part of what is checked.
  EXPECT_EQ(envimg::as_set(working_entries()), envimg::as_set(kEntries));
  EXPECT_STREQ(env_get("ipaddr"), "192.168.1.20");
}

TEST_F(EnvInteropTest, SavedCopyReadsWithFwPrintenv) {
  ASSERT_EQ(Env_init(), 0);  // erased flash: rebuilt empty
  for (const auto &e : kEntries) {
    // Cutting at the first '=' gives the key bootargs and the value "console=ttyAMA0,115200
    // root=/dev/ram rw".
    const auto eq = e.find('=');
    ASSERT_EQ(env_set(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str()), 0) << e;
  }
  ASSERT_EQ(saveenv(), 0);

  auto copy = flash_copy(kMain);
  // Removing version and size restores the common layout, a 4-byte CRC followed directly by the
  // data.
  copy.erase(copy.begin() + 4, copy.begin() + 8);
  {
    std::ofstream out(dir / "env.bin", std::ios::binary);
    out.write(reinterpret_cast<const char *>(copy.data()), static_cast<std::streamsize>(copy.size()));
    std::ofstream cfg(dir / "fw_env.config");
    // The line names device, offset and size. std::hex prints the size as 1ffc to go with the 0x
    // before it.
    cfg << (dir / "env.bin").string() << " 0x0 0x" << std::hex << copy.size() << "\n";
  }
  int status = 0;
  // Error output is discarded, so that warnings can't turn up among the entries.
  const std::string out = run("fw_printenv -c '" + (dir / "fw_env.config").string() + "' 2>/dev/null", &status);
  ASSERT_EQ(status, 0) << "fw_printenv (libubootenv-tool) missing or refused the copy";
  std::vector<std::string> lines;
  size_t start = 0;
  // Splits at newlines; text after the last newline would be dropped.
  for (size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(out.substr(start, nl - start));
  }
  EXPECT_EQ(envimg::as_set(lines), envimg::as_set(kEntries));
}

}  // namespace
