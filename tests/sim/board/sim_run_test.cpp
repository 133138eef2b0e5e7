// Whole runs: an entry point that ends in a reset, a hand-off or a return,
// in this process and in a forked child.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "loader/boot/prepare/handoff/handoff.h"
#include "platform/platform.h"
#include "tests/platform/platform_fixture.h"

namespace {

class SimRunTest : public PlatformTest {};

int g_boots_seen = 0;  // product-like static state

// A stand-in entry point that finds the table as start-up does.
EfiStatus wire_up(EfiSystemTable *st) {
  const EfiGuid guid = BS_VENDOR_GUID_INIT;
  platform_set_system_table(st);
  for (uint64_t i = 0; i < st->number_of_table_entries; ++i) {
    if (efi_guid_equal(&st->configuration_table[i].vendor_guid, &guid)) {
      bs_table_set(reinterpret_cast<void *const *>(static_cast<uint8_t *>(st->configuration_table[i].vendor_table) +
                                                   BS_VENDOR_TABLE_OFFSET));
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

EfiStatus rebooting_entry(EfiHandle, EfiSystemTable *st) {
  if (wire_up(st) != EFI_SUCCESS) return EFI_NOT_FOUND;
  ++g_boots_seen;
  log_print(LOG_NOTABLE, "boot %d\r\n", g_boots_seen);
  (void)mem_malloc(64);  // never freed
  auto write = bs_op<BsNorFlashWriteFn>(BS_GROUP_NOR_FLASH, BS_NOR_FLASH_WRITE);
  uint8_t mark = static_cast<uint8_t>(g_boots_seen);
  (void)write(0, 0, &mark, 1);
  system_reboot();
  return EFI_SUCCESS;
}

EfiStatus handoff_entry(EfiHandle, EfiSystemTable *st) {
  if (wire_up(st) != EFI_SUCCESS) return EFI_NOT_FOUND;
  auto boot = bs_op<BsBootBootupLinuxFdtFn>(BS_GROUP_BOOT, BS_BOOT_BOOTUP_LINUX_FDT);
  static const BootLinuxParams params = {};
  int r = boot(&params);
  log_print(LOG_ERROR, "[ERROR] hand-off returned %d\r\n", r);
  return 5;
}

EfiStatus crashing_entry(EfiHandle, EfiSystemTable *) {
  std::abort();
}

EfiStatus hanging_entry(EfiHandle, EfiSystemTable *) {
  for (;;) pause();
}

// The simulator's own code failing in the boot process (a model out of memory).
EfiStatus simulator_failing_entry(EfiHandle, EfiSystemTable *) {
  throw std::bad_alloc();
}

// Calls past the board's record cap: the boot's calls past it are counted,
// its fail rules go on counting, and the calls before the boot stay counted.
EfiStatus busy_entry(EfiHandle, EfiSystemTable *st) {
  if (wire_up(st) != EFI_SUCCESS) return EFI_NOT_FOUND;
  auto wdt = bs_op<BsWdtSetFeedTimeFn>(BS_GROUP_WDT, BS_WDT_SET_FEED_TIME);
  EfiStatus failed_call = 0;
  for (uint32_t i = 0; i < 10; ++i) {
    if (wdt(i) != 0) failed_call = i + 1;
  }
  return failed_call;
}

TEST_F(SimRunTest, ForkedBootRecordsUpToTheCapAndCountsTheRest) {
  auto freq = bs_op<BsCounterGetFreqFn>(BS_GROUP_COUNTER, BS_COUNTER_GET_FREQ);
  board().call_record_cap = 4;
  for (int i = 0; i < 5; ++i) (void)freq();  // 4 kept, 1 counted
  board().fail(BS_GROUP_WDT, BS_WDT_SET_FEED_TIME, 7, 8, 1);
  const sim::RunOutcome out = sim::sim_run_boot_forked(board(), busy_entry);
  ASSERT_EQ(out.end, sim::RunEnd::kReturned);
  EXPECT_EQ(out.status, 9u);
  EXPECT_EQ(board().calls().size(), 4u);
  EXPECT_EQ(board().call_count(BS_GROUP_COUNTER, BS_COUNTER_GET_FREQ), 5u);
  EXPECT_EQ(board().call_count(BS_GROUP_WDT, BS_WDT_SET_FEED_TIME), 10u);
  EXPECT_EQ(board().calls_not_recorded(), 11u);
  EXPECT_EQ(out.calls_not_recorded, 11u);
}

// A child ended by a signal the boot itself raised crashed; one ended by a
// signal from outside (the kernel's memory killer, a SIGTERM) did not: the
// simulator failed to run the boot.
int g_raise = 0;    // the signal the boot raises, 0: it waits to be killed
int g_pid_fd = -1;  // where a waiting boot writes its process id

EfiStatus signalled_entry(EfiHandle, EfiSystemTable *) {
  if (g_raise != 0) raise(g_raise);
  const pid_t self = getpid();
  if (write(g_pid_fd, &self, sizeof self) != static_cast<ssize_t>(sizeof self)) return 1;
  for (;;) pause();
}

TEST_F(SimRunTest, SignalsFromOutsideAreNotCrashesOfTheBoot) {
  const struct {
    int sig;
    bool from_outside;
    sim::RunEnd end;
  } cases[] = {
      {SIGKILL, true, sim::RunEnd::kSimFailed}, {SIGTERM, true, sim::RunEnd::kSimFailed},
      {SIGINT, true, sim::RunEnd::kSimFailed},  {SIGSEGV, false, sim::RunEnd::kCrashed},
      {SIGFPE, false, sim::RunEnd::kCrashed},   {SIGBUS, false, sim::RunEnd::kCrashed},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(strsignal(c.sig));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    g_pid_fd = fds[1];
    g_raise = c.from_outside ? 0 : c.sig;
    // A process of its own sends the signal, as the kernel or a user would.
    pid_t killer = -1;
    if (c.from_outside) {
      killer = fork();
      if (killer == 0) {
        close(fds[1]);
        pid_t pid = 0;
        if (read(fds[0], &pid, sizeof pid) == static_cast<ssize_t>(sizeof pid)) (void)kill(pid, c.sig);
        _exit(0);
      }
      ASSERT_GT(killer, 0);
    }
    const sim::RunOutcome out = sim::sim_run_boot_forked(board(), signalled_entry, 30000);
    close(fds[1]);
    if (killer > 0) (void)waitpid(killer, nullptr, 0);
    close(fds[0]);
    EXPECT_EQ(out.end, c.end) << sim::run_end_name(out.end) << ": " << out.failure;
    if (c.from_outside) {
      EXPECT_NE(out.failure.find("from outside by signal " + std::to_string(c.sig)), std::string::npos) << out.failure;
      EXPECT_EQ(out.signal, 0);
    }
  }
  g_raise = 0;
}

TEST_F(SimRunTest, InProcessBootEndsAtTheReset) {
  g_boots_seen = 0;
  sim::RunOutcome out = sim::sim_run_boot(board(), rebooting_entry);
  EXPECT_EQ(out.end, sim::RunEnd::kReset);
  EXPECT_EQ(out.reset_type, 1u);
  EXPECT_EQ(out.log, (Lines{"boot 1\r\n", "System is reboot ...\r\n"}));
  EXPECT_EQ(out.heap.live_blocks, 1u);
  EXPECT_EQ(board().nor().image.bytes[0], 1u);
}

TEST_F(SimRunTest, ForkedBootsStartFreshAndKeepTheFlash) {
  g_boots_seen = 0;
  for (int boot = 0; boot < 3; ++boot) {
    sim::RunOutcome out = sim::sim_run_boot_forked(board(), rebooting_entry);
    EXPECT_EQ(out.end, sim::RunEnd::kReset);
    EXPECT_EQ(out.reset_type, 1u);
    // Each child starts from the product's initial state.
    EXPECT_EQ(out.log, (Lines{"boot 1\r\n", "System is reboot ...\r\n"}));
    EXPECT_EQ(out.console, out.log);
    EXPECT_EQ(out.heap.live_blocks, 1u);
  }
  EXPECT_EQ(g_boots_seen, 0);
  EXPECT_EQ(board().nor().image.bytes[0], 1u);
  EXPECT_EQ(board().log_texts().size(), 6u);  // the board keeps every boot's log
  EXPECT_EQ(board().console_writes().size(), 6u);
  auto reboots = board().calls(BS_GROUP_RESET, BS_RESET_REBOOT);
  ASSERT_EQ(reboots.size(), 3u);
  EXPECT_EQ(reboots[2].args, std::vector<uint64_t>{1});
  EXPECT_EQ(board().calls(BS_GROUP_LOG, BS_LOG_SAVE)[0].text, "boot 1\r\n");
}

TEST_F(SimRunTest, HandOffEndsTheRunUnlessItFails) {
  bool seen = false;
  board().on_handoff_fdt = [&seen](const BootLinuxParams *) { seen = true; };
  sim::RunOutcome out = sim::sim_run_boot(board(), handoff_entry);
  EXPECT_EQ(out.end, sim::RunEnd::kHandOffFdt);
  EXPECT_TRUE(seen);
  EXPECT_TRUE(out.log.empty());

  board().fail(BS_GROUP_BOOT, BS_BOOT_BOOTUP_LINUX_FDT, -2);
  out = sim::sim_run_boot(board(), handoff_entry);
  EXPECT_EQ(out.end, sim::RunEnd::kReturned);
  EXPECT_EQ(out.status, 5u);
  EXPECT_EQ(out.log, Lines{"[ERROR] hand-off returned -2\r\n"});
}

TEST_F(SimRunTest, MissingTableEntryIsSeenByTheEntryPoint) {
  board().uefi().clear_config_entries();
  sim::RunOutcome out = sim::sim_run_boot(board(), rebooting_entry);
  EXPECT_EQ(out.end, sim::RunEnd::kReturned);
  EXPECT_EQ(out.status, EFI_NOT_FOUND);
}

TEST_F(SimRunTest, CrashingChildIsReportedAndTheBoardIsUnchanged) {
  board().nor().image.bytes[0] = 0x42;
  sim::RunOutcome out = sim::sim_run_boot_forked(board(), crashing_entry);
  EXPECT_EQ(out.end, sim::RunEnd::kCrashed);
  EXPECT_EQ(board().nor().image.bytes[0], 0x42);
}

// A failure of the simulator is not the loader's crash, and a boot past its
// time is stopped, each with an end of its own.
TEST_F(SimRunTest, SimulatorFailureAndTimeLimitAreToldApartFromACrash) {
  board().nor().image.bytes[0] = 0x42;
  sim::RunOutcome out = sim::sim_run_boot_forked(board(), simulator_failing_entry);
  EXPECT_EQ(out.end, sim::RunEnd::kSimFailed);
  EXPECT_NE(out.failure.find("simulator failed"), std::string::npos) << out.failure;
  EXPECT_EQ(out.signal, 0);

  const auto start = std::chrono::steady_clock::now();
  out = sim::sim_run_boot_forked(board(), hanging_entry, 200);
  EXPECT_EQ(out.end, sim::RunEnd::kTimedOut);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(board().nor().image.bytes[0], 0x42);
  // Within its time a boot ends as it would without a limit.
  EXPECT_EQ(sim::sim_run_boot_forked(board(), rebooting_entry, 5000).end, sim::RunEnd::kReset);
}

// The board's heap is finite: what it or the host cannot give is a null,
// never an abort of the simulator.
TEST_F(SimRunTest, HeapAnswersNullForWhatItCannotGive) {
  for (uint64_t size : {uint64_t{UINT64_MAX}, uint64_t{1} << 40, (uint64_t{1} << 32) + 1}) {
    EXPECT_EQ(mem_malloc(size), nullptr) << size;
  }
  EXPECT_EQ(board().heap_stats().allocations, 0u);
  board().heap().limit_bytes = 1000;
  void *a = mem_malloc(600);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(mem_malloc(600), nullptr);
  mem_free(a);
  void *b = mem_malloc(1000);
  EXPECT_NE(b, nullptr);
  mem_free(b);
}

TEST_F(SimRunTest, LocateProtocolFindsInstalledInterfaces) {
  const EfiGuid guid = {0x1234ABCD, 0x5678, 0x9ABC, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}};
  int iface = 0;
  void *found = nullptr;
  EfiBootServices *bs = board().system_table()->boot_services;
  EXPECT_EQ(bs->locate_protocol(&guid, nullptr, &found), EFI_NOT_FOUND);
  EXPECT_EQ(found, nullptr);
  board().uefi().install_protocol(guid, &iface);
  EXPECT_EQ(bs->locate_protocol(&guid, nullptr, &found), EFI_SUCCESS);
  EXPECT_EQ(found, &iface);
  board().uefi().set_boot_services_present(false);
  EXPECT_EQ(board().system_table()->boot_services, nullptr);
}

}  // namespace
