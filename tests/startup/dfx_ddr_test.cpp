// The DDR test around recorded error addresses on a board with two DDR
// ranges and a hole between them, OS load ranges in both and reserved
// memory at the top. The memory map keeps what it read for the run, as on a
// board, so every test runs in a child process.
#include <cstdio>
#include <sstream>

#include "loader/boot/prepare/memory/mem_map.h"
#include "tests/startup/dfx_fixture.h"

namespace startup_test {
namespace {

// The low range ends at 0x90000000 and the high one starts at 0xA0000000, so the addresses between
// them belong to no DDR.
constexpr uint64_t kLowBase = 0x80000000;
constexpr uint64_t kHighBase = 0xA0000000;
constexpr uint64_t kRangeSize = 0x10000000;
constexpr uint64_t kMiB = 0x100000;
constexpr uint64_t kReserved = 0x2000000;
// 0xAE000000, the first address of the reserved memory at the top of the high range.
constexpr uint64_t kLimit = kHighBase + kRangeSize - kReserved;
constexpr uint64_t kKernel = 0x82000000;
constexpr uint64_t kKernelSize = 0x1000000;

// The OS load ranges of the profile, each with the MiB around it that the test leaves alone.
struct OsRange {
  const char *type;
  uint64_t base, size;
};
const OsRange kOsRanges[] = {{"kernel", kKernel, kKernelSize},
                             {"initrd", 0x88000000, 0x1000000},
                             {"dtb", 0x8F000000, 0x100000},
                             {"ospkg", 0xA8000000, 0x200000}};

// The lower edge is inclusive and the upper one exclusive. Around the kernel, 0x81F00000 counts
// and 0x81EFFFFF does not, while at the top 0x830FFFFF counts and 0x83100000 does not.
bool in_os_space(uint64_t a) {
  for (const OsRange &r : kOsRanges) {
    if (a + kMiB >= r.base && a < r.base + r.size + kMiB) return true;
  }
  return false;
}

std::string hex(uint64_t v) {
  char b[32];
  std::snprintf(b, sizeof b, "0x%llx", (unsigned long long)v);
  return b;
}
// The expected text of the line printed per address. In these tests ret is 0 whenever a window was
// tested, even if the memory failed, and -1 when the address was skipped.
std::string test_line(uint64_t a, uint64_t base, uint64_t len, int ret) {
  return "DDR test " + hex(a) + " addr " + hex(base) + ", len " + hex(len) + ", ret " + std::to_string(ret) + "\r\n";
}
// The second number is the end of the window, base + len, and not its length.
std::string failed_line(uint64_t a, uint64_t base, uint64_t len) {
  return "DDR error address is " + hex(a) + ", range " + hex(base) + " - " + hex(base + len) +
         " test failed, need to be isolated\r\n";
}

// How the DDR test's own lines begin (the memory map writes lines of its own).
const char *const kDdrTestLines[] = {"DDR ",
                                     "Start DDR ",
                                     "WARNING: Find DDR ",
                                     "[ERROR] DDR ",
                                     "[ERROR] Can not find ddr ",
                                     "[ERROR] Failed to malloc to get ddr ",
                                     "[ERROR] WARNING: Too many ddr ",
                                     "[ERROR] Calculate DDR ",
                                     "[ERROR] OS range get DDR "};

// What the child hands back beside its lines.
constexpr char kMark = '#';
// Set by run before the child starts, since the entry point's fixed signature has no room for test
// parameters.
uint32_t (*g_handler)(void) = nullptr;
uint32_t g_prefilled = 0;
bool g_no_memory = false;  // the handler's first allocation fails

// Runs in the child, whose memory the parent cannot read afterwards. The handler's result, the
// heap counts and the error list are therefore written into one marked log line, which run parses.
EfiStatus ddr_test_entry(EfiHandle, EfiSystemTable *) {
  sim::SimBoard &b = *sim::SimBoard::current();
  // Only the count is set. A handler that returns early leaves it standing, and one that starts a
  // list of its own replaces it, so a test can tell the two apart.
  g_ddr_err_list.count = g_prefilled;
  // What the memory map keeps for the run is built first, so the counts below are the test's own.
  os_range_list_init();
  (void)get_ddr_range_info();
  // Armed after the memory map was built, so that the allocation that fails is the handler's and
  // not the map's.
  if (g_no_memory) b.heap().fail_allocation(1);
  const sim::HeapStats before = b.heap_stats();
  const uint32_t r = g_handler();
  const sim::HeapStats after = b.heap_stats();
  std::ostringstream s;
  // The fields are result, blocks still held, blocks requested, then base and size pairs, all in
  // decimal. A failed window at 0x80000000 of 0x100800 bytes after one freed allocation reads "#0
  // 0 1 2147483648 1050624".
  s << kMark << r << " " << after.live_blocks - before.live_blocks << " " << after.allocations - before.allocations;
  // The second bound keeps the loop inside the array even if the count were larger than it.
  for (uint32_t i = 0; i < g_ddr_err_list.count && i < DDR_ISOL_MAX; ++i)
    s << " " << g_ddr_err_list.ranges[i].base << " " << g_ddr_err_list.ranges[i].size;
  b.append_log(0, s.str());
  return EFI_SUCCESS;
}

class DdrTest : public DfxTest {
 protected:
  DdrTest() {
    // The configuration repeats the constants above, so the expected windows can be worked out
    // from them.
    EXPECT_TRUE(board.map_ddr({{kLowBase, kRangeSize}, {kHighBase, kRangeSize}}));
    auto &num = board.pcf().numbers;
    num["ddr_isolate_enable"] = 1;
    num["rsvmem_size_high"] = kReserved;
    for (const OsRange &r : kOsRanges) {
      num[std::string(r.type) + "loadaddr"] = r.base;
      num[std::string(r.type) + "size"] = r.size;
    }
    // These are globals and outlive the fixture, so each test starts by putting them back.
    g_prefilled = 0;
    g_no_memory = false;
  }
  sim::DdrIsolateModel &model() { return sim::ddr_isolate_model(); }
  // Error addresses that fail their test too.
  void failing(std::vector<uint64_t> addresses) {
    // Being recorded and being defective are separate in the model. An address in the first list
    // only is tested and passes.
    model().error_addresses = addresses;
    model().bad_addresses = addresses;
  }
  // The handler's result and its lines (those of the DDR test; the memory
  // map's own are left out); windows, live and allocated tell the rest.
  uint32_t run(uint32_t (*handler)(void), Lines *lines) {
    g_handler = handler;
    // Makes tested count the range tests of this run alone.
    board.clear_calls();
    sim::RunOutcome out = sim::sim_run_boot_forked(board, ddr_test_entry);
    EXPECT_EQ(out.end, sim::RunEnd::kReturned);
    lines->clear();
    // Emptied before parsing because a test may call run several times on the same fixture. live
    // and allocated are overwritten by the marked line.
    windows.clear();
    uint32_t result = 0;
    for (const auto &l : out.log) {
      if (!l.empty() && l[0] == kMark) {
        std::istringstream s(l.substr(1));
        s >> result >> live >> allocated;
        // Reads pairs until the text runs out, so the number of windows need not be sent
        // separately.
        for (uint64_t base, size; s >> base >> size;) windows.push_back({base, size});
        continue;
      }
      for (const char *prefix : kDdrTestLines) {
        // A match at position 0 only, meaning the line starts with the prefix. The break keeps a
        // line that fits two prefixes from being stored twice.
        if (l.rfind(prefix, 0) == 0) {
          lines->push_back(l);
          break;
        }
      }
    }
    return result;
  }
  uint64_t tested() { return board.call_count(BS_GROUP_DDR_ISOLATE, BS_DDR_ISOLATE_RANGE_TEST); }
  // What precedes the per-address lines for n recorded addresses.
  static Lines head(uint32_t n) {
    return {"Start DDR isolate test\r\n", "DDR err_addr num is " + std::to_string(n) + "\r\n"};
  }
  static Lines cat(Lines a, const Lines &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }

  std::vector<std::pair<uint64_t, uint64_t>> windows;  // the child's g_ddr_err_list
  int64_t live = 0;                                    // blocks the handler kept
  uint64_t allocated = 0;                              // blocks it asked for
};

using Windows = std::vector<std::pair<uint64_t, uint64_t>>;

TEST_F(DdrTest, NotEnabledOrNothingRecorded) {
  Lines lines;
  board.pcf().numbers.erase("ddr_isolate_enable");
  EXPECT_EQ(run(dfx_ddrtest, &lines), 0u);
  EXPECT_EQ(lines, (Lines{"DDR isolate test disable\r\n"}));

  board.pcf().numbers["ddr_isolate_enable"] = 1;
  board.remove_op(BS_GROUP_DDR_ISOLATE, BS_DDR_ISOLATE_ADDR_NUM_GET);
  EXPECT_EQ(run(dfx_ddrtest, &lines), 0u);
  EXPECT_EQ(lines, (Lines{"Start DDR isolate test\r\n", "DDR isolate addr num get func is NULL\n\r"}));

  // Nothing recorded: nothing allocated and the list left as it was.
  board.restore_all();
  // Three entries are claimed beforehand; finding three again shows that the early return did not
  // reset the list.
  g_prefilled = 3;
  EXPECT_EQ(run(dfx_ddrtest, &lines), 0u);
  EXPECT_EQ(lines, (Lines{"Start DDR isolate test\r\n"}));
  EXPECT_EQ(windows.size(), 3u);
  EXPECT_EQ(allocated, 0u);
}

TEST_F(DdrTest, WindowsInsideTheirDdrRange) {
  // This address lies 0x800 above the start of its range, so the MiB below it is cut off. The
  // window runs from 0x80000000 to 0x80100800, a length of 0x100800.
  const uint64_t near_base = kLowBase + 0x800;
  const uint64_t middle = kHighBase + 0x4000000;
  // Recorded but not defective: it gets a test line and neither a failed line nor a window.
  const uint64_t passing = kLowBase + 0x6000000;
  model().error_addresses = {near_base, middle, passing};
  model().bad_addresses = {near_base, middle};
  Lines lines;
  EXPECT_EQ(run(dfx_ddrtest, &lines), 0u);
  EXPECT_EQ(lines,
            cat(head(3), {test_line(near_base, kLowBase, 0x100800, 0), failed_line(near_base, kLowBase, 0x100800),
                          test_line(middle, middle - kMiB, 2 * kMiB, 0), failed_line(middle, middle - kMiB, 2 * kMiB),
                          test_line(passing, passing - kMiB, 2 * kMiB, 0)}));
  EXPECT_EQ(windows, (Windows{{kLowBase, 0x100800}, {middle - kMiB, 2 * kMiB}}));
  auto calls = board.calls(BS_GROUP_DDR_ISOLATE, BS_DDR_ISOLATE_RANGE_TEST);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].args.at(0), kLowBase);
  EXPECT_EQ(calls[0].args.at(1), 0x100800u);
  EXPECT_EQ(live, 0);  // the address buffer went back
  // One buffer serves all three addresses.
  EXPECT_EQ(allocated, 1u);
}

TEST_F(DdrTest, AnAddressInAFailedWindowIsNotTestedAgain) {
  const uint64_t a = kLowBase + 0x4000000;
  // The second address lies 4 KiB above the first, inside the 2 MiB window that has already
  // failed, so a single range test is made.
  failing({a, a + 0x1000});
  Lines lines;
  EXPECT_EQ(run(dfx_ddrtest, &lines), 0u);
  EXPECT_EQ(lines, cat(head(2), {test_line(a, a - kMiB, 2 * kMiB, 0), failed_line(a, a - kMiB, 2 * kMiB),
                                 "DDR address " + hex(a + 0x1000) + " is already tested in range " + hex(a - kMiB) +
                                     " - " + hex(a + kMiB) + ", no need to be tested again\r\n"}));
  EXPECT_EQ(tested(), 1u);
}

TEST_F(DdrTest, SkippedAddressesShowTheLastWindow) {
  // The order of the addresses matters. A skipped address prints whatever window was calculated
  // last: beyond comes first and shows 0 and 0, while those after good repeat good's window.
  const uint64_t good = kLowBase + 0x4000000;
  const uint64_t hole = kLowBase + kRangeSize + 0x1000;
  const uint64_t beyond = kLimit + 0x10;
  const uint64_t in_kernel = kKernel + 0x10;
  const uint64_t below_kernel = kKernel - kMiB;  // the MiB below the range counts too
  // One byte lower than the address above, 0x81EFFFFF, and so the nearest one below the kernel
  // that is tested.
  const uint64_t clear_of_kernel = kKernel - kMiB - 1;
  model().error_addresses = {beyond, good, hole, in_kernel, below_kernel, clear_of_kernel};
  Lines lines;
  EXPECT_EQ(run(dfx_ddrtest, &lines), 0u);
  auto os = [](uint64_t a) { return "WARNING: Find DDR error address(" + hex(a) + ") in OS loading space\r\n"; };
  EXPECT_EQ(lines,
            cat(head(6), {"DDR address " + hex(beyond) + " is in reserved memory range, no need to test\r\n",
                          test_line(beyond, 0, 0, -1), test_line(good, good - kMiB, 2 * kMiB, 0),
                          "[ERROR] Calculate DDR isolation range failed, DDR error address " + hex(hole) + "\r\n",
                          test_line(hole, good - kMiB, 2 * kMiB, -1), os(in_kernel),
                          test_line(in_kernel, good - kMiB, 2 * kMiB, -1), os(below_kernel),
                          test_line(below_kernel, good - kMiB, 2 * kMiB, -1),
                          test_line(clear_of_kernel, clear_of_kernel - kMiB, 2 * kMiB, 0)}));
  // Only good and clear_of_kernel reach the firmware. Neither is marked bad, so the list stays
  // empty.
  EXPECT_EQ(tested(), 2u);
  EXPECT_TRUE(windows.empty());
}

TEST_F(DdrTest, AddressJustBelowTheReservedTopReachesItsEnd) {
  // At 0xADFFF800 the full window would end at 0xAE0FF800. It is cut at the reserved memory,
  // 0xAE000000, which leaves a MiB below the address and 0x800 above it.
  const uint64_t a = kLimit - 0x800;
  failing({a});
  Lines lines;
  EXPECT_EQ(run(dfx_ddrtest, &lines), 0u);
  EXPECT_EQ(lines, cat(head(1), {test_line(a, a - kMiB, 0x100800, 0), failed_line(a, a - kMiB, 0x100800)}));
}

TEST_F(DdrTest, ElevenFailingWindowsAreKeptWithOneWarning) {
  std::vector<uint64_t> addresses;
  // Steps of 4 MiB keep the 2 MiB windows apart, so no address is skipped as already tested. The
  // last one, 0xA3800000, is still well below the ospkg range.
  for (uint64_t i = 0; i < 11; ++i) addresses.push_back(kHighBase + 0x1000000 + i * 0x400000);
  failing(addresses);
  Lines lines;
  EXPECT_EQ(run(dfx_ddrtest, &lines), 0u);
  // The maximum of 10 in the message only triggers a warning: the eleventh window is kept as well.
  EXPECT_EQ(windows.size(), 11u);
  EXPECT_EQ(lines.back(), "[ERROR] WARNING: Too many ddr error addresses(11), max is 10\r\n");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), lines.back()), 1);
}

TEST_F(DdrTest, TestingStopsWhenTheListIsFull) {
  // 150 addresses whose 2 MiB windows do not overlap, away from the OS files.
  std::vector<uint64_t> addresses;
  // The step of 2.5 MiB leaves half a MiB between neighbouring windows. Both ends stay a MiB
  // inside the DDR, so no window is cut short.
  for (uint64_t a = kLowBase + kMiB; addresses.size() < 150 && a < kLimit - kMiB; a += 0x280000) {
    const bool in_ddr = a < kLowBase + kRangeSize - kMiB || a >= kHighBase + kMiB;
    if (in_ddr && !in_os_space(a)) addresses.push_back(a);
  }
  // Guards the setup: with 100 addresses or fewer the list could never overflow and the test would
  // prove nothing.
  ASSERT_EQ(addresses.size(), 150u);
  failing(addresses);
  Lines lines;
  EXPECT_EQ(run(dfx_ddrtest, &lines), 0u);
  EXPECT_EQ(windows.size(), 100u);
  // The remaining 50 addresses are not even tested once 100 windows are stored, and the warning is
  // still printed just once.
  EXPECT_EQ(tested(), 100u);
  EXPECT_EQ(lines.back(), "[ERROR] WARNING: Too many ddr error addresses(100), max is 10\r\n");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), lines.back()), 1);
}

TEST_F(DdrTest, AddressFetchFailures) {
  model().error_addresses = {kLowBase + 0x4000000};
  // Entries claimed beforehand, to show that a failed fetch leaves the list as it was.
  g_prefilled = 2;
  struct Case {
    const char *name;
    // A plain function pointer, so the lambdas cannot capture; the no memory case therefore works
    // through a global.
    void (*shape)(sim::SimBoard &);
    Lines lines;
  };
  const Case cases[] = {
      {"fetch fails", [](sim::SimBoard &b) { b.fail(BS_GROUP_DDR_ISOLATE, BS_DDR_ISOLATE_ADDR_GET, 5); },
       cat(head(1), {"[ERROR] Can not find ddr error addr, err_num 1\r\n"})},
      {"fetch missing", [](sim::SimBoard &b) { b.remove_op(BS_GROUP_DDR_ISOLATE, BS_DDR_ISOLATE_ADDR_GET); },
       cat(head(1),
           {"[ERROR] DDR isolate addr get func is NULL\n\r", "[ERROR] Can not find ddr error addr, err_num 1\r\n"})},
      {"no memory", [](sim::SimBoard &) { g_no_memory = true; },
       cat(head(1), {"[ERROR] Failed to malloc to get ddr err addr\r\n"})},
  };
  for (const Case &c : cases) {
    // Undoes the previous case: restore_all brings back a removed operation and clear_failures
    // drops an injected error. The flag has to be reset before shape runs, because shape may set
    // it.
    board.restore_all();
    board.clear_failures();
    g_no_memory = false;
    c.shape(board);
    Lines lines;
    EXPECT_EQ(run(dfx_ddrtest, &lines), 0xFFFFFFFFu) << c.name;
    EXPECT_EQ(lines, c.lines) << c.name;
    // Holds on each failing path, including those where the address buffer had already been
    // allocated.
    EXPECT_EQ(live, 0) << c.name;
    EXPECT_EQ(windows.size(), 2u) << c.name;  // not cleared
  }
}

TEST_F(DdrTest, AFirmwareClaimingMoreThanTheRoomIsReadOnlyToTheRoom) {
  const uint64_t a = kLowBase + 0x4000000;
  const uint64_t b = kLowBase + 0x6000000;
  failing({a, b});
  model().over_deliver = 5000;
  Lines lines;
  EXPECT_EQ(run(dfx_ddrtest, &lines), 0u);
  // Exactly the two addresses delivered: nothing read from behind the buffer.
  EXPECT_EQ(lines, cat(head(2), {test_line(a, a - kMiB, 2 * kMiB, 0), failed_line(a, a - kMiB, 2 * kMiB),
                                 test_line(b, b - kMiB, 2 * kMiB, 0), failed_line(b, b - kMiB, 2 * kMiB)}));
  EXPECT_EQ(tested(), 2u);
  EXPECT_EQ(windows.size(), 2u);
  EXPECT_EQ(live, 0);
}

TEST_F(DdrTest, TheAddressBufferIsSizedInSixtyFourBits) {
  // 0x20000002 addresses take 0x100000010 bytes, which a board's heap
  // refuses; in 32 bits it would be a 16-byte buffer.
  failing({kLowBase + 0x4000000, kLowBase + 0x6000000});
  model().reported_count = 0x20000002;
  Lines lines;
  EXPECT_EQ(run(dfx_ddrtest, &lines), 0xFFFFFFFFu);
  const auto mallocs = board.calls(BS_GROUP_SYS, BS_SYS_MALLOC);
  ASSERT_FALSE(mallocs.empty());
  EXPECT_EQ(mallocs.back().args.at(0), 0x100000010ull);
  EXPECT_EQ(lines, cat(head(0x20000002), {"[ERROR] Failed to malloc to get ddr err addr\r\n"}));
  EXPECT_EQ(tested(), 0u);
}

// DDR up to the last page of the address space: windows and the OS space
// are computed without passing 2^64.
TEST_F(DdrTest, WindowsAtTheTopOfTheAddressSpace) {
  const uint64_t base = 0xFFFFFFFFFFE00000ull;
  const uint64_t top = 0xFFFFFFFFFFFFF000ull;  // the simulator keeps the last page
  ASSERT_TRUE(board.map_ddr({{base, top - base}}));
  auto &num = board.pcf().numbers;
  num["rsvmem_size_high"] = 0x800;
  const uint64_t limit = top - 0x800;
  num["kernelloadaddr"] = base;
  num["kernelsize"] = 0x1000;
  for (const char *key : {"initrdloadaddr", "initrdsize", "dtbloadaddr", "dtbsize", "ospkgloadaddr", "ospkgsize"})
    num.erase(key);
  // Within a MiB of the reserved top: the window runs up to it, not past.
  const uint64_t near_limit = limit - 0x1000;
  failing({near_limit});
  Lines lines;
  EXPECT_EQ(run(dfx_ddrtest, &lines), 0u);
  EXPECT_EQ(windows, (Windows{{near_limit - kMiB, kMiB + 0x1000}}));

  // A kernel whose configured size reaches past 2^64 covers everything above it.
  num["kernelsize"] = UINT64_MAX;
  const uint64_t above_kernel = base + 0x180000;
  failing({above_kernel});
  EXPECT_EQ(run(dfx_ddrtest, &lines), 0u);
  EXPECT_TRUE(windows.empty());
  EXPECT_EQ(tested(), 0u);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "WARNING: Find DDR error address(" + hex(above_kernel) + ") in OS loading space\r\n"),
            lines.end());
}

// Calls ddr_range_test directly in the test's own process, since only its return value and the
// arguments it passes on matter here.
TEST_F(DdrTest, RangeTestContract) {
  board.remove_op(BS_GROUP_DDR_ISOLATE, BS_DDR_ISOLATE_RANGE_TEST);
  EXPECT_EQ(ddr_range_test(kLowBase, kMiB), 0);  // missing: passes
  board.restore_all();
  EXPECT_EQ(ddr_range_test(kLowBase, kMiB), 0);
  auto call = board.calls(BS_GROUP_DDR_ISOLATE, BS_DDR_ISOLATE_RANGE_TEST).back();
  EXPECT_EQ(call.args.at(1), kMiB);
  // The firmware's own code 3 is not passed on; the caller sees -1 as for defective memory.
  board.fail(BS_GROUP_DDR_ISOLATE, BS_DDR_ISOLATE_RANGE_TEST, 3);
  EXPECT_EQ(ddr_range_test(kLowBase, kMiB), -1);
  // Without this the -1 below could still come from the injected error instead of the bad address.
  board.clear_failures();
  model().bad_addresses = {kLowBase + 10};
  EXPECT_EQ(ddr_range_test(kLowBase, kMiB), -1);
  // This range starts one byte past the bad address and so no longer contains it.
  EXPECT_EQ(ddr_range_test(kLowBase + 11, kMiB), 0);
}

}  // namespace
}  // namespace startup_test
