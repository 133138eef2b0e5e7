// tessarin-sim's outputs replace whatever sits in --out: a symbolic link
// there is not written through, a FIFO there is not opened.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/run_command.h"

namespace {

namespace fs = std::filesystem;

// Every file a run of the sample board (a hand-off) writes into --out.
const char *const kOutputs[] = {"console.txt", "firmware.log", "environment.txt", "secure-log.txt",
                                "devices.txt", "nor.bin",      "nand.bin",        "outcome.json",
                                "kernel.bin",  "initrd.bin",   "dtb.bin",         "cmdline.txt"};

std::string text_of(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool regular_file(const fs::path &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// tessarin-sim run with args, killed when still running after limit: its
// exit status, -1 when it had to be killed.
int run_sim_within(const std::vector<std::string> &args, std::chrono::seconds limit) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    std::vector<char *> argv{const_cast<char *>(TESSARIN_SIM_EXE)};
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(TESSARIN_SIM_EXE, argv.data());
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class SimCliOutputsTest : public ::testing::Test {
 protected:
  SimCliOutputsTest() {
    dir = fs::temp_directory_path() / ("tessarin-sim-outputs-" + std::to_string(::getpid()));
    fs::create_directories(dir / "out");
    fs::create_directories(dir / "elsewhere");
    fs::copy(TESSARIN_TEST_SAMPLE_PROFILE, profile(), fs::copy_options::recursive);
  }
  ~SimCliOutputsTest() override { fs::remove_all(dir); }
  fs::path profile() const { return dir / "board"; }
  int run(const fs::path &out) {
    return run_sim_within({"--quiet", "--timeout", "60", "--profile", profile().string(), "--out", out.string()},
                          std::chrono::seconds(90));
  }
  fs::path dir;
};

// Links in --out to the profile's own board.json, to its NOR image and to
// files outside: every target keeps its bytes, every output is a file of
// its own.
TEST_F(SimCliOutputsTest, LinksInTheOutDirectoryAreReplacedNotWrittenThrough) {
  const fs::path out = dir / "out";
  std::vector<std::pair<fs::path, std::string>> targets;
  for (const char *name : kOutputs) {
    fs::path target = dir / "elsewhere" / name;
    if (std::string(name) == "console.txt") target = profile() / "board.json";
    if (std::string(name) == "nand.bin") target = profile() / "nor.bin";
    if (!fs::exists(target)) std::ofstream(target) << "not yours: " << name;
    targets.emplace_back(target, text_of(target));
    fs::create_symlink(target, out / name);
  }
  EXPECT_EQ(run(out), 0);
  for (size_t i = 0; i < std::size(kOutputs); ++i) {
    EXPECT_TRUE(regular_file(out / kOutputs[i])) << kOutputs[i];
    EXPECT_EQ(text_of(targets[i].first), targets[i].second) << targets[i].first;
  }
  EXPECT_EQ(fs::file_size(out / "nor.bin"), fs::file_size(profile() / "nor.bin"));
  EXPECT_GT(fs::file_size(out / "console.txt"), 0u);
  // No temporary is left beside them.
  for (const auto &entry : fs::directory_iterator(out)) {
    EXPECT_NE(std::find(std::begin(kOutputs), std::end(kOutputs), entry.path().filename()), std::end(kOutputs))
        << entry.path();
  }
}

// A FIFO where an output goes would block the run for good: it is replaced
// and the run ends as always.
TEST_F(SimCliOutputsTest, FifosInTheOutDirectoryAreReplacedUnopened) {
  for (const char *name : {"outcome.json", "console.txt"}) {
    const fs::path out = dir / (std::string("fifo-") + name);
    fs::create_directories(out);
    ASSERT_EQ(mkfifo((out / name).c_str(), 0644), 0);
    EXPECT_EQ(run(out), 0) << name;
    EXPECT_TRUE(regular_file(out / name)) << name;
    EXPECT_GT(fs::file_size(out / name), 0u) << name;
  }
}

// Where the out directory itself should be, a FIFO or a dangling link is
// refused; a link to a folder is the folder the user named.
TEST_F(SimCliOutputsTest, OutDirectoryThatIsAFifoIsRefusedALinkToAFolderIsUsed) {
  fs::create_directory(dir / "elsewhere");
  fs::create_directory_symlink(dir / "elsewhere", dir / "link");
  fs::create_directory_symlink(dir / "nothing", dir / "dangling");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  const auto run = [&](const std::string &name) {
    const fs::path out = dir.string() + "/" + name;
    return run_command(std::string("'") + TESSARIN_SIM_EXE + "' --quiet --profile '" + profile().string() +
                       "' --out '" + out.string() + "' </dev/null");
  };
  for (const char *name : {"fifo", "dangling", "dangling/"}) {
    const CommandResult r = run(name);
    EXPECT_EQ(r.status, 1) << name << "\n" << r.output;
    EXPECT_NE(r.output.find(dir.string() + "/" + name + ": "), std::string::npos) << r.output;
  }
  EXPECT_FALSE(fs::exists(dir / "nothing"));
  struct stat st;
  ASSERT_EQ(lstat((dir / "fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  for (const char *name : {"link", "link/"}) {
    const CommandResult r = run(name);
    EXPECT_NE(r.status, 1) << name << "\n" << r.output;
    ASSERT_EQ(lstat((dir / "elsewhere" / "outcome.json").c_str(), &st), 0) << name;
    EXPECT_TRUE(S_ISREG(st.st_mode));
    fs::remove_all(dir / "elsewhere");
    fs::create_directory(dir / "elsewhere");
  }
}

}  // namespace
