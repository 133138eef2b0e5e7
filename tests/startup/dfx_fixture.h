// A board with a ready environment for the diagnostics, run in this process.
#ifndef TESSARIN_TESTS_STARTUP_DFX_FIXTURE_H
#define TESSARIN_TESTS_STARTUP_DFX_FIXTURE_H

#include "loader/startup/dfx.h"
#include "loader/storage/env.h"
#include "sim/board/devices/periph.h"
#include "tests/startup/startup_fixture.h"
#include "tests/storage/storage_reset.h"

namespace startup_test {

using Lines = std::vector<std::string>;

class DfxTest : public BoardTest {
 protected:
  DfxTest() {
    write_env({{"fullin_detect", "1"}});
    attach();
    storage_test_reset();
    EXPECT_EQ(Env_init(), 0);
  }
  ~DfxTest() override { storage_test_reset(); }

  // The handler's result and the lines it logged, parsing misses aside.
  uint32_t run(uint32_t (*handler)(void), Lines *lines) {
    uint32_t r = 0;
    board.clear_calls();
    sim::RunOutcome out = sim::sim_run(board, [&] {
      r = handler();
      return EFI_SUCCESS;
    });
    lines->clear();
    for (const auto &l : out.log) {
      if (l.rfind("Can not get", 0) != 0) lines->push_back(l);
    }
    return r;
  }
  std::string env(const char *name) {
    const char *v = env_get(name);
    return v == nullptr ? "<absent>" : v;
  }
};

}  // namespace startup_test

#endif
