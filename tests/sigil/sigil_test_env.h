// Common fixture: a fresh stub heap and log per test, and no block left
// outstanding or freed twice at its end.
#pragma once

#include <gtest/gtest.h>

#include "sigil/sigil.h"
#include "tests/sigil/platform_stub.h"

namespace sigil_test {

class SigilTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetStub(); }
  void TearDown() override {
    // A free of a block the heap never gave out aborts in the stand-in.
    EXPECT_EQ(sigil_host::heap_outstanding(), 0u) << "blocks outstanding at the end of the test";
    ResetStub();
  }
};

// The same with a fresh verification context, destroyed at the end.
class SigilCtxTest : public SigilTest {
 protected:
  SigilVerifyCtx *ctx = nullptr;

  void SetUp() override {
    SigilTest::SetUp();
    SigilCtxCreateParams params = {};
    params.size = SIGIL_CREATE_PARAMS_SIZE;
    ASSERT_EQ(SigilVerifyCreateCtx(&ctx, &params), SIGIL_OK);
  }
  void TearDown() override {
    if (ctx != nullptr) {
      EXPECT_EQ(SigilVerifyDestroyCtx(ctx), SIGIL_OK);
    }
    SigilTest::TearDown();
  }
};

}  // namespace sigil_test
