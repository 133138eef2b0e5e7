// The thin wrappers: each with its group missing, its operation missing,
// the operation failing and working.
#include <functional>
#include <string>

#include "platform/platform.h"
#include "tests/platform/platform_fixture.h"

namespace {

// Calls the platform wrappers against a simulated board whose services can be removed, made to
// answer with a chosen value, or left working. One table drives the missing-service cases: each
// row calls a wrapper and turns what it gives back into text, which is compared along with the log
// and console lines. The other tests set board state, call a wrapper and check its result, the
// captured lines and the calls the board recorded. Reboots that reach the service run inside
// sim_run, which turns the reset into an outcome the test can inspect.
class WrapperTest : public PlatformTest {};

// What a wrapper gives back, as text so one table holds them all.
struct FallbackCase {
  const char *name;
  // Group and operation name the service to take away, and the one whose recorded call count must
  // stay 0.
  uint32_t group;
  uint32_t op;
  // Runs only after the service was removed, so rows must not call a wrapper while the table is
  // being built.
  std::function<std::string()> call;
  // Where a wrapper has an out parameter, the text holds result and parameter, as in -1/77.
  std::string fallback;
  Lines lines;  // written to the log when the service is missing
};

std::vector<FallbackCase> fallback_cases() {
  return {
      {"pcf_get_num",
       BS_GROUP_PCF,
       BS_PCF_GET_NUM,
       [] {
         // The test stores 5 under this key, so a 77 that survives shows the out parameter was
         // left alone.
         uint64_t v = 77;
         int r = pcf_get_num("key", &v);
         return std::to_string(r) + "/" + std::to_string(v);
       },
       "-1/77",
       {}},
      {"pcf_get_num_or_zero",
       BS_GROUP_PCF,
       BS_PCF_GET_NUM,
       [] { return std::to_string(pcf_get_num_or_zero("key")); },
       "0",
       {}},
      {"pcf_get_string",
       BS_GROUP_PCF,
       BS_PCF_GET_STRING,
       [] { return std::string(pcf_get_string("text") == nullptr ? "null" : "text"); },
       "null",
       {}},
      {"pcf_get_array",
       BS_GROUP_PCF,
       BS_PCF_GET_ARRAY,
       [] {
         // The stored list starts with 1, so 0/9 means a count of 0 and an untouched first slot.
         uint64_t values[4] = {9, 9, 9, 9};
         uint32_t n = pcf_get_array("list", values, 4);
         return std::to_string(n) + "/" + std::to_string(values[0]);
       },
       "0/9",
       {}},
      {"mem_malloc",
       BS_GROUP_SYS,
       BS_SYS_MALLOC,
       [] { return std::string(mem_malloc(16) == nullptr ? "null" : "block"); },
       "null",
       {}},
      {"delay_us",
       BS_GROUP_SYS,
       BS_SYS_DELAY_US,
       [] {
         // There is no result to look at, so the row reads the clock instead: a delay that got
         // through would show 8000000.
         delay_us(8000000);
         return std::to_string(sim::SimBoard::current()->clock().now_us);
       },
       "0",
       {}},
      {"get_tick_count",
       BS_GROUP_COUNTER,
       BS_COUNTER_GET_COUNT,
       [] { return std::to_string(get_tick_count()); },
       "0",
       {}},
      {"get_time_stamp",
       BS_GROUP_COUNTER,
       BS_COUNTER_GET_TIME,
       [] { return std::to_string(get_time_stamp()); },
       "0",
       {}},
      {"system_reboot",
       BS_GROUP_RESET,
       BS_RESET_REBOOT,
       [] {
         // Called outside sim_run, which works only because no reset service is there to end the
         // run.
         system_reboot();
         return std::string("returned");
       },
       "returned",
       {"System is reboot ...\r\n", "[ERROR] Failed to reset.\r\n"}},
      {"get_boot_area",
       BS_GROUP_BOOT,
       BS_BOOT_BOOT_AREA,
       [] { return std::to_string(get_boot_area()); },
       "0",
       {"[ERROR] Get boot_area func is NULL.\n\r"}},
      {"get_tpm_exist",
       BS_GROUP_TPM,
       BS_TPM_TPM_EXIST,
       [] { return std::to_string(get_tpm_exist()); },
       "0",
       {"[ERROR] Failed to get tpm exist func\r\n"}},
  };
}

TEST_F(WrapperTest, MissingGroupOrOperationGivesTheFallback) {
  // These answers differ from the fallbacks, so a wrapper that still reached the firmware would be
  // noticed: the number would read 5 instead of 0.
  board().pcf().numbers["key"] = 5;
  board().pcf().strings["text"] = "t";
  board().pcf().arrays["list"] = {1, 2};
  board().boot_area = 1;
  board().tpm_exist = 1;
  // The delay and time stamp rows expect 0, and a clock already at 0 shows that the delay did not
  // move it.
  board().clock().now_us = 0;
  for (const auto &c : fallback_cases()) {
    for (bool whole_group : {true, false}) {
      // Removals last until restored; without this, later rows would run with earlier services
      // missing too, and the log lines could not be checked.
      board().restore_all();
      if (whole_group) {
        board().remove_group(c.group);
      } else {
        board().remove_op(c.group, c.op);
      }
      // Cleared just before the call, so the lines and counts below belong to this row alone.
      board().clear_captures();
      board().clear_calls();
      EXPECT_EQ(c.call(), c.fallback) << c.name << (whole_group ? " group" : " op");
      EXPECT_EQ(log(), c.lines) << c.name;
      // Error lines are level 2 and reach the console too; the reboot notice is level 0.
      EXPECT_EQ(console(), c.lines) << c.name;
      EXPECT_EQ(board().call_count(c.group, c.op), 0u) << c.name;
    }
  }
}

TEST_F(WrapperTest, NoTableAtAllGivesTheFallbacks) {
  // Takes every group away at once, the log's included, which is why the lines below are looked
  // for on the console only.
  bs_table_set(nullptr);
  uint64_t v = 3;
  EXPECT_EQ(pcf_get_num("key", &v), -1);
  EXPECT_EQ(v, 3u);
  EXPECT_EQ(mem_malloc(8), nullptr);
  EXPECT_EQ(get_tick_count(), 0u);
  EXPECT_EQ(get_boot_area(), 0u);
  // No log service either: the console carries the report and the line.
  EXPECT_EQ(console(), (Lines{"[ERROR] Failed to save log.\r\n", "[ERROR] Get boot_area func is NULL.\n\r"}));
}

TEST_F(WrapperTest, PcfNumberReadAndFailures) {
  board().pcf().numbers["present"] = 0x1234;
  uint64_t v = 0;
  EXPECT_EQ(pcf_get_num("present", &v), 0);
  EXPECT_EQ(v, 0x1234u);
  EXPECT_EQ(pcf_get_num_or_zero("present"), 0x1234u);
  EXPECT_TRUE(log().empty());

  // A fresh marker, since v still holds the value read above.
  v = 99;
  // The firmware's own code is handed back, and the out parameter keeps its 99.
  EXPECT_EQ(pcf_get_num("absent", &v), 2);
  EXPECT_EQ(v, 99u);
  EXPECT_EQ(log(), Lines{"Can not get 'absent' num from pcf.[2]\r\n"});
  EXPECT_TRUE(console().empty());  // level 3
  // The variant without a status turns the same failure into 0, so a caller cannot tell an absent
  // key from a stored 0.
  EXPECT_EQ(pcf_get_num_or_zero("absent"), 0u);

  board().clear_captures();
  board().fail(BS_GROUP_PCF, BS_PCF_GET_NUM, -5);
  EXPECT_EQ(pcf_get_num("present", &v), -5);
  // The code is printed as 32-bit hexadecimal, so -5 appears as fffffffb.
  EXPECT_EQ(log(), Lines{"Can not get 'present' num from pcf.[fffffffb]\r\n"});
  auto calls = board().calls(BS_GROUP_PCF, BS_PCF_GET_NUM);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().text, "present");
}

TEST_F(WrapperTest, PcfStringIsTheFirmwaresOwnText) {
  board().pcf().strings["bootargs"] = "console=ttyS0";
  const char *s = pcf_get_string("bootargs");
  ASSERT_NE(s, nullptr);
  // Compares pointers, not characters: the wrapper hands out the board's own string, so the caller
  // must not free it.
  EXPECT_EQ(s, board().pcf().strings["bootargs"].c_str());
  EXPECT_EQ(pcf_get_string("absent"), nullptr);
  board().fail(BS_GROUP_PCF, BS_PCF_GET_STRING, 1);
  EXPECT_EQ(pcf_get_string("bootargs"), nullptr);
  // Unlike the number read, an absent or failing string read writes no line.
  EXPECT_TRUE(log().empty());
}

TEST_F(WrapperTest, PcfArrayNeverStoresMoreThanAskedFor) {
  board().pcf().arrays["runled_gpio"] = {3, 17, 99};
  // The last slot holds a marker that a three-entry list must not reach even when there is room
  // for four.
  uint64_t values[4] = {0, 0, 0, 0xAA};
  // Three entries are stored but two are asked for, so 99 is left out and the result is the number
  // stored, not the list's length.
  EXPECT_EQ(pcf_get_array("runled_gpio", values, 2), 2u);
  EXPECT_EQ(values[0], 3u);
  EXPECT_EQ(values[1], 17u);
  EXPECT_EQ(values[2], 0u);
  EXPECT_EQ(pcf_get_array("runled_gpio", values, 4), 3u);
  EXPECT_EQ(values[3], 0xAAu);
  EXPECT_EQ(pcf_get_array("absent", values, 4), 0u);
  board().fail(BS_GROUP_PCF, BS_PCF_GET_ARRAY, 1);
  // A failing status gives a count of 0, the same answer as for an absent list.
  EXPECT_EQ(pcf_get_array("runled_gpio", values, 4), 0u);
  auto calls = board().calls(BS_GROUP_PCF, BS_PCF_GET_ARRAY);
  // The caller's limit is passed on to the firmware as the third argument.
  EXPECT_EQ(calls[0].args[2], 2u);
}

TEST_F(WrapperTest, HeapIsAccountedAndCanFail) {
  void *a = mem_malloc(100);
  void *b = mem_malloc(28);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(board().heap_stats().live_blocks, 2u);
  // 100 + 28 bytes; after the first free 28 remain live, while the peak stays at 128.
  EXPECT_EQ(board().heap_stats().live_bytes, 128u);
  mem_free(a);
  EXPECT_EQ(board().heap_stats().live_bytes, 28u);
  EXPECT_EQ(board().heap_stats().peak_bytes, 128u);
  mem_free(b);
  // Freeing null is allowed and does not count as a bad free.
  mem_free(nullptr);
  EXPECT_EQ(board().heap_stats().live_blocks, 0u);
  EXPECT_EQ(board().heap_stats().bad_frees, 0u);

  // The count starts here, not at the two blocks above, and only one allocation is refused: the
  // third succeeds again.
  board().heap().fail_allocation(2);
  void *first = mem_malloc(1);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(mem_malloc(1), nullptr);
  void *third = mem_malloc(1);
  EXPECT_NE(third, nullptr);
  mem_free(first);
  mem_free(third);
  mem_free(third);  // twice: the heap notices
  EXPECT_EQ(board().heap_stats().bad_frees, 1u);

  // Here the service itself reports failure, and no block may be left on the heap.
  board().fail(BS_GROUP_SYS, BS_SYS_MALLOC, 1);
  EXPECT_EQ(mem_malloc(8), nullptr);
  EXPECT_EQ(board().heap_stats().live_blocks, 0u);
}

TEST_F(WrapperTest, FreeWithoutTheServiceLeavesTheBlockAlone) {
  void *block = mem_malloc(32);
  ASSERT_NE(block, nullptr);
  board().remove_op(BS_GROUP_SYS, BS_SYS_FREE);
  mem_free(block);
  EXPECT_EQ(board().heap_stats().live_blocks, 1u);
  // Brings the operation back, so that the next step tests the missing group on its own.
  board().restore_all();
  board().remove_group(BS_GROUP_SYS);
  mem_free(block);
  EXPECT_EQ(board().heap_stats().live_blocks, 1u);
  board().restore_all();
  mem_free(block);
  EXPECT_EQ(board().heap_stats().live_blocks, 0u);
  auto frees = board().calls(BS_GROUP_SYS, BS_SYS_FREE);
  // Only the last of the three frees reached the firmware; the first two were dropped by the
  // wrapper.
  ASSERT_EQ(frees.size(), 1u);
  EXPECT_EQ(frees[0].args[0], reinterpret_cast<uintptr_t>(block));
}

TEST_F(WrapperTest, DelayAdvancesTheVirtualClockWithoutSleeping) {
  board().clock().counter_freq = 25000000;
  delay_us(8000000);  // 8 s of board time
  EXPECT_EQ(board().clock().now_us, 8000000u);
  // 8 s at 25000000 ticks per second gives 200000000.
  EXPECT_EQ(get_tick_count(), 200000000u);
  EXPECT_EQ(get_time_stamp(), 8000000u);
  // With no frequency the count reads 0, although the clock stands at 8 s.
  board().clock().counter_freq = 0;
  EXPECT_EQ(get_tick_count(), 0u);
  board().fail(BS_GROUP_SYS, BS_SYS_DELAY_US, 1);  // a wait the firmware refuses
  delay_us(5);
  EXPECT_EQ(board().clock().now_us, 8000000u);
  auto calls = board().calls(BS_GROUP_SYS, BS_SYS_DELAY_US);
  // The refused wait is recorded as a call too, though it left the clock where it was.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].args[0], 8000000u);
}

TEST_F(WrapperTest, CounterPassesTheFirmwaresValueOnUnchanged) {
  // The third argument is what the call returns; for a counter that is simply a count, not an
  // error.
  board().fail(BS_GROUP_COUNTER, BS_COUNTER_GET_COUNT, 0x7654);
  EXPECT_EQ(get_tick_count(), 0x7654u);
}

TEST_F(WrapperTest, RebootEndsTheRunWithTypeOne) {
  sim::RunOutcome out = sim::sim_run(board(), [] {
    system_reboot();
    // Reached only if the reset comes back, which must not happen while the service works.
    ADD_FAILURE() << "a reset returned";
    return EfiStatus{0};
  });
  EXPECT_EQ(out.end, sim::RunEnd::kReset);
  EXPECT_EQ(out.reset_type, 1u);
  EXPECT_EQ(out.log, Lines{"System is reboot ...\r\n"});
  EXPECT_EQ(out.console, Lines{"System is reboot ...\r\n"});
}

TEST_F(WrapperTest, RebootThatReturnsGoesBackToTheCaller) {
  // The service is present but returns, so the caller goes on and its status 7 becomes the
  // outcome.
  board().fail(BS_GROUP_RESET, BS_RESET_REBOOT, 0);
  sim::RunOutcome out = sim::sim_run(board(), [] {
    system_reboot();
    return EfiStatus{7};
  });
  EXPECT_EQ(out.end, sim::RunEnd::kReturned);
  EXPECT_EQ(out.status, 7u);
  // No failure line follows: a reset that returns is logged differently from a missing service,
  // which adds an error line.
  EXPECT_EQ(out.log, Lines{"System is reboot ...\r\n"});
}

TEST_F(WrapperTest, BoardFactsComeFromTheFirmware) {
  board().boot_area = 1;
  board().tpm_exist = 1;
  EXPECT_EQ(get_boot_area(), 1u);
  EXPECT_EQ(get_tpm_exist(), 1u);
  board().boot_area = 0;
  board().tpm_exist = 0;
  EXPECT_EQ(get_boot_area(), 0u);
  EXPECT_EQ(get_tpm_exist(), 0u);
  // Answers pass on unchanged, whatever they are.
  board().fail(BS_GROUP_BOOT, BS_BOOT_BOOT_AREA, 5);
  // The result is unsigned, so -1 comes back as 0xFFFFFFFF.
  board().fail(BS_GROUP_TPM, BS_TPM_TPM_EXIST, -1);
  EXPECT_EQ(get_boot_area(), 5u);
  EXPECT_EQ(get_tpm_exist(), 0xFFFFFFFFu);
  EXPECT_TRUE(log().empty());
}

}  // namespace
