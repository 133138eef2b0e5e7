// libtpms failing a command in the middle of a measured boot of the sample
// board: the simulator failed, not the loader, so tessarin-sim exits 13.
// TPMLIB_Process is wrapped at link time (this executable only) to fail
// the nth command.
#include <gtest/gtest.h>
#include <libtpms/tpm_error.h>
#include <libtpms/tpm_library.h>

#include <cstdint>
#include <string>

#include "loader/startup/tessarin_entry.h"
#include "sim/board/sim_board.h"
#include "sim/cli/run_report.h"

namespace {

uint64_t g_process_calls = 0;
uint64_t g_fail_call = 0;  // 1-based; 0: none fails

}  // namespace

extern "C" TPM_RESULT __real_TPMLIB_Process(unsigned char **rsp, uint32_t *rsp_size, uint32_t *rsp_buf_size,
                                            unsigned char *cmd, uint32_t cmd_size);

extern "C" TPM_RESULT __wrap_TPMLIB_Process(unsigned char **rsp, uint32_t *rsp_size, uint32_t *rsp_buf_size,
                                            unsigned char *cmd, uint32_t cmd_size) {
  if (++g_process_calls == g_fail_call) return TPM_FAIL;
  return __real_TPMLIB_Process(rsp, rsp_size, rsp_buf_size, cmd, cmd_size);
}

namespace {

// One boot of the TPM sample in a child; g_process_calls counts in the child.
sim::RunOutcome boot_sample(std::string *stderr_text) {
  sim::SimBoard board;
  std::string error;
  EXPECT_TRUE(board.load_profile(std::string(TESSARIN_TEST_SAMPLE_TPM_PROFILE) + "/board.json", &error)) << error;
  g_process_calls = 0;
  ::testing::internal::CaptureStderr();
  sim::RunOutcome out = sim::sim_run_boot_forked(board, tessarin_entry, 60000);
  *stderr_text = ::testing::internal::GetCapturedStderr();
  return out;
}

TEST(TpmProcessFailure, MidBootIsASimulatorFailure) {
  std::string stderr_text;
  g_fail_call = 0;
  const sim::RunOutcome whole = boot_sample(&stderr_text);
  ASSERT_EQ(whole.end, sim::RunEnd::kHandOffFdt) << sim::run_end_name(whole.end) << "\n" << stderr_text;
  ASSERT_TRUE(whole.tpm_pcr13.has_value());

  // The boot sends nine commands (the tenth reads PCR 13 for the outcome):
  // the first (Startup), one in the middle, the last.
  for (uint64_t nth : {uint64_t{1}, uint64_t{5}, uint64_t{9}}) {
    SCOPED_TRACE("command " + std::to_string(nth) + " fails");
    g_fail_call = nth;
    const sim::RunOutcome out = boot_sample(&stderr_text);
    EXPECT_EQ(out.end, sim::RunEnd::kSimFailed) << sim::run_end_name(out.end);
    EXPECT_EQ(simcli::exit_status_for(out.end), simcli::kExitSimFailed);
    EXPECT_EQ(out.signal, 0);
    EXPECT_NE(stderr_text.find("the simulator failed during the boot: libtpms Process failed (0x9)"), std::string::npos)
        << stderr_text;
  }
  g_fail_call = 0;
}

}  // namespace
