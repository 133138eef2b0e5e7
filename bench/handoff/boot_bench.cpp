// The boot of the sample board with a ~64 MiB OS package (48 MiB kernel,
// 15 MiB initrd, the sample tree), from flash through check, unpack and
// prepare to the hand-off, against one `openssl dgst -sha256` pass over the
// same package. Two ratios: the whole tessarin-sim run (what a user waits
// for) and the loader's own stages (tessarin_entry in a child process, with
// the simulated DDR touched beforehand and cold), and the run's peak memory
// against the package's size. Each is the median of paired runs (an openssl
// pass, then the boot), with the spread of the pairs' ratios: the host is
// shared, and fresh memory costs it more or less from one moment to the next.
//
//   boot_bench [WORK_DIR] [PAIRS]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "loader/startup/tessarin_entry.h"
#include "platform/phys_mem.h"
#include "sim/board/sim_board.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_of(const std::string &command) {
  const auto t0 = Clock::now();
  if (std::system(command.c_str()) != 0 && command.find("tessarin-sim") == std::string::npos) {
    std::cerr << "boot_bench: failed: " << command << "\n";
    std::exit(1);
  }
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The seconds and the peak resident size (KiB, the largest of the program
// and the processes it waited for) of one run of argv.
struct Run {
  double seconds;
  long peak_kib;
};

Run run_program(const std::vector<std::string> &args) {
  std::vector<char *> argv;
  for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  const auto t0 = Clock::now();
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  return {std::chrono::duration<double>(Clock::now() - t0).count(), usage.ru_maxrss};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Spread {
  double median, low, high;
};

// The median of the ratios of paired runs, with the lowest and highest.
Spread ratios(const std::vector<double> &top, const std::vector<double> &bottom) {
  std::vector<double> r;
  for (size_t i = 0; i < top.size(); ++i) r.push_back(top[i] / bottom[i]);
  const auto [lo, hi] = std::minmax_element(r.begin(), r.end());
  return {median(r), *lo, *hi};
}

void write_random(const fs::path &path, size_t size, uint64_t seed) {
  std::vector<uint64_t> words(size / 8);
  std::mt19937_64 rng(seed);
  for (auto &w : words) w = rng();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char *>(words.data()), static_cast<std::streamsize>(words.size() * 8));
}

Clock::time_point g_handoff_at;

// Stands in for the firmware's boot service: the loader's work ends at its
// call, before the simulator reads the hand-off back.
int handoff_now(const void *) {
  g_handoff_at = Clock::now();
  sim::SimBoard::current()->end_run(sim::RunEnd::kHandOffFdt, 0);
}

// tessarin_entry alone, in a child so every boot starts from fresh product
// state; the child reports its seconds through a pipe.
double loader_seconds(const fs::path &profile, bool touch_ddr) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(1);
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    sim::SimBoard board;
    std::string error;
    if (!board.load_profile((profile / "board.json").string(), &error)) _exit(1);
    if (touch_ddr) {
      for (const auto &r : board.ddr_ranges()) std::memset(phys_to_ptr(r.base, r.size), 0, r.size);
    }
    board.set_op_fn(BS_GROUP_BOOT, BS_BOOT_BOOTUP_LINUX_FDT, handoff_now);
    board.nand().map_reads_into_ddr = true;  // as tessarin-sim runs it
    const auto t0 = Clock::now();
    const sim::RunOutcome out = sim::sim_run_boot(board, tessarin_entry);
    const double s = std::chrono::duration<double>(g_handoff_at - t0).count();
    if (out.end != sim::RunEnd::kHandOffFdt) _exit(2);
    (void)!write(fds[1], &s, sizeof s);
    _exit(0);
  }
  close(fds[1]);
  double s = -1;
  if (read(fds[0], &s, sizeof s) != sizeof s) s = -1;
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (s < 0) {
    std::cerr << "boot_bench: the in-process boot did not reach the hand-off\n";
    std::exit(1);
  }
  return s;
}

}  // namespace

int main(int argc, char **argv) {
  const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "tessarin-boot-bench";
  const int pairs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  fs::create_directories(work);
  const std::string src = TESSARIN_SOURCE_DIR;
  write_random(work / "kernel.bin", 48u << 20, 1);
  write_random(work / "initrd.bin", 15u << 20, 2);
  const fs::path profile = work / "profile";
  seconds_of("dtc -q -I dts -O dtb -o '" + (work / "sample.dtb").string() + "' '" + src +
             "/tools/osfile/sample/board.dts'");
  seconds_of("'" + src +
             "/tools/osfile/sample/make-sample-board.sh' '" TESSARIN_MAKE_PROFILE_EXE "' '" TESSARIN_OSFILE_EXE "' '" +
             src + "' '" + profile.string() + "' '" + (work / "kernel.bin").string() + "' '" +
             (work / "initrd.bin").string() + "' '" + (work / "sample.dtb").string() + "' >/dev/null");
  // The sample board is secure: the package signed, the device CRL run on NOR.
  seconds_of("SAMPLE_KERNEL='" + (work / "kernel.bin").string() + "' SAMPLE_INITRD='" + (work / "initrd.bin").string() +
             "' SAMPLE_DTB='" + (work / "sample.dtb").string() + "' '" + src +
             "/sim/cli/sample/sign-sample.sh' '" TESSARIN_OSFILE_EXE "' '" TESSARIN_PKI_FIXTURES_EXE "' '" +
             (profile / "nand.bin").string() + "' '" + (profile / "nor.bin").string() + "' '" +
             (profile / "ospkg").string() + "' 0x0 0x4800000 >/dev/null");
  const fs::path package = profile / "ospkg" / "ospkg-signed.bin";
  const double mib = static_cast<double>(fs::file_size(package)) / (1 << 20);

  const uint64_t package_bytes = fs::file_size(package);
  const std::vector<std::string> dgst = {"/usr/bin/openssl", "dgst", "-sha256", package.string()};
  const std::vector<std::string> sim_run = {TESSARIN_SIM_EXE, "--quiet", "--profile",
                                            profile.string(), "--out",   (work / "out").string()};
  // One run of each first: the outputs exist then, as in every later run.
  (void)run_program(dgst);
  (void)run_program(sim_run);
  std::vector<double> sha, run, peak, warm, cold, sha_warm, sha_cold;
  for (int i = 0; i < pairs; ++i) {
    sha.push_back(run_program(dgst).seconds);
    const Run r = run_program(sim_run);
    run.push_back(r.seconds);
    peak.push_back(static_cast<double>(r.peak_kib) * 1024.0);
    sha_warm.push_back(run_program(dgst).seconds);
    warm.push_back(loader_seconds(profile, true));
    sha_cold.push_back(run_program(dgst).seconds);
    cold.push_back(loader_seconds(profile, false));
  }
  const std::vector<double> package_size(static_cast<size_t>(pairs), static_cast<double>(package_bytes));
  const Spread run_r = ratios(run, sha), peak_r = ratios(peak, package_size), warm_r = ratios(warm, sha_warm),
               cold_r = ratios(cold, sha_cold);

  std::printf("package                 %8.1f MiB (medians of %d paired runs; ratio: median, lowest-highest)\n", mib,
              pairs);
  std::printf("openssl dgst -sha256    %8.1f ms\n", median(sha) * 1e3);
  std::printf("tessarin-sim run        %8.1f ms   ratio %5.2f (%.2f-%.2f, target <= 3)\n", median(run) * 1e3,
              run_r.median, run_r.low, run_r.high);
  std::printf("tessarin-sim peak       %8.1f MiB  ratio %5.2f (%.2f-%.2f of the package, target <= 3)\n",
              median(peak) / (1 << 20), peak_r.median, peak_r.low, peak_r.high);
  std::printf("loader stages, warm DDR %8.1f ms   ratio %5.2f (%.2f-%.2f, target <= 1.1)\n", median(warm) * 1e3,
              warm_r.median, warm_r.low, warm_r.high);
  std::printf("loader stages, cold DDR %8.1f ms   ratio %5.2f (%.2f-%.2f, target <= 1.1)\n", median(cold) * 1e3,
              cold_r.median, cold_r.low, cold_r.high);
  return 0;
}
