// tessarin-sim on boots that run long: the sample board testing 2^32 - 1
// CPU cores. The calls it records stay bounded, and a boot process ended
// from outside (the kernel's memory killer, a SIGTERM) is the simulator's
// failure, not a crash of the loader.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

extern char **environ;

namespace {

namespace fs = std::filesystem;

std::string text_of(const fs::path &path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SimLongBoot : public ::testing::Test {
 protected:
  SimLongBoot() {
    dir = fs::temp_directory_path() / ("tessarin-sim-long-" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  ~SimLongBoot() override { fs::remove_all(dir); }

  // The sample board with its core test switched on for `cores` cores.
  fs::path core_test_profile(const std::string &name, uint64_t cores) {
    const fs::path profile = dir / name;
    fs::copy(TESSARIN_TEST_SAMPLE_PROFILE, profile, fs::copy_options::recursive);
    nlohmann::json board;
    std::ifstream(profile / "board.json") >> board;
    board["pcf"]["cpu_isolate_enable"] = 1;
    board["pcf"]["cpu_isolate_para"] = {cores, 0, 0, 0};
    std::ofstream(profile / "board.json", std::ios::trunc) << board.dump(2);
    return profile;
  }

  // tessarin-sim started in the background, its output into a file.
  pid_t start_sim(const fs::path &profile, const fs::path &out, const std::string &timeout) {
    const std::string log = (dir / (out.filename().string() + ".txt")).string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<std::string> args = {TESSARIN_SIM_EXE, "--quiet",        "--timeout", timeout,
                                     "--profile",      profile.string(), "--out",     out.string()};
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, TESSARIN_SIM_EXE, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  // Its exit status (-1 when it did not exit) and the peak resident size
  // of it and its boot process, in KiB.
  static int wait_sim(pid_t pid, long *max_rss_kib = nullptr) {
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    if (max_rss_kib) *max_rss_kib = usage.ru_maxrss;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The boot process of a running tessarin-sim, once its firmware log
  // shows the core test running; 0 when that does not come.
  static pid_t boot_process_in_core_test(pid_t sim, const fs::path &out) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const std::string children = "/proc/" + std::to_string(sim) + "/task/" + std::to_string(sim) + "/children";
    while (std::chrono::steady_clock::now() < give_up) {
      if (text_of(out / "firmware.log").find("Start cpu isolate test\r\n") != std::string::npos) {
        pid_t child = 0;
        std::ifstream(children) >> child;
        if (child > 0) return child;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
  }

  fs::path dir;
};

TEST_F(SimLongBoot, BootProcessEndedFromOutsideIsASimulatorFailure) {
  const fs::path profile = core_test_profile("cores", 0xFFFFFFFF);
  for (int sig : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(strsignal(sig));
    const fs::path out = dir / ("cores-out-" + std::to_string(sig));
    const pid_t sim = start_sim(profile, out, "120");
    ASSERT_GT(sim, 0);
    const pid_t boot = boot_process_in_core_test(sim, out);
    if (boot > 0) EXPECT_EQ(kill(boot, sig), 0);
    if (boot <= 0) kill(sim, SIGKILL);
    EXPECT_EQ(wait_sim(sim), 13) << text_of(dir / (out.filename().string() + ".txt"));
    ASSERT_GT(boot, 0);
    nlohmann::json outcome = nlohmann::json::parse(text_of(out / "outcome.json"), nullptr, false);
    ASSERT_FALSE(outcome.is_discarded());
    EXPECT_EQ(outcome["end"], "simulator_failed");
    EXPECT_EQ(outcome["exit_status"], 13);
    EXPECT_TRUE(outcome["signal"].is_null());
    EXPECT_NE(outcome["failure"].get<std::string>().find("from outside by signal " + std::to_string(sig)),
              std::string::npos)
        << outcome["failure"];
  }
}

// Stopped by its time limit (its own kill, still exit 14), the boot has
// recorded calls up to the cap only: without it, the records grew by
// hundreds of MiB a second.
TEST_F(SimLongBoot, CoreTestOfEveryCoreKeepsItsMemoryBounded) {
  const fs::path profile = core_test_profile("cores", 0xFFFFFFFF);
  const fs::path out = dir / "cores-out";
  long max_rss_kib = 0;
  EXPECT_EQ(wait_sim(start_sim(profile, out, "4"), &max_rss_kib), 14);
  EXPECT_LT(max_rss_kib, 1L << 20) << "KiB";
  nlohmann::json outcome = nlohmann::json::parse(text_of(out / "outcome.json"), nullptr, false);
  ASSERT_FALSE(outcome.is_discarded());
  EXPECT_EQ(outcome["end"], "timed_out");
  EXPECT_TRUE(outcome["call_records"]["not_recorded"].is_null());
}

// A boot that ends past the cap: the outcome says how many calls went
// unrecorded, the device trace holds what was recorded, the summary says so.
TEST_F(SimLongBoot, CallsPastTheCapAreCountedInTheOutcome) {
  const uint64_t cap = 1u << 20;
  const fs::path profile = core_test_profile("cores", cap + 1000);
  const fs::path out = dir / "cores-out";
  const pid_t sim = start_sim(profile, out, "600");
  EXPECT_EQ(wait_sim(sim), 0);
  const std::string output = text_of(dir / "cores-out.txt");
  nlohmann::json outcome = nlohmann::json::parse(text_of(out / "outcome.json"), nullptr, false);
  ASSERT_FALSE(outcome.is_discarded());
  EXPECT_EQ(outcome["end"], "handoff_fdt");
  EXPECT_EQ(outcome["call_records"]["cap"], cap);
  const uint64_t not_recorded = outcome["call_records"]["not_recorded"];
  EXPECT_GE(not_recorded, 1000u);  // the last cores' tests at least
  EXPECT_NE(output.find("calls: " + std::to_string(not_recorded) + " past the record cap of 1048576 counted"),
            std::string::npos)
      << output;
  const std::string devices = text_of(out / "devices.txt");
  char last_core[48];
  std::snprintf(last_core, sizeof last_core, "cpu.core_test 0x%llx\n", static_cast<unsigned long long>(cap + 999));
  EXPECT_NE(devices.find("cpu.core_test 0x1000\n"), std::string::npos);
  EXPECT_EQ(devices.find(last_core), std::string::npos);
}

}  // namespace
