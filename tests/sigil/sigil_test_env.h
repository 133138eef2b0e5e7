// Common fixture: a fresh stub heap and log per test, and no block left
// outstanding or freed twice at its end.
#pragma once

#include <gtest/gtest.h>

#include "tests/sigil/platform_stub.h"

namespace sigil_test {

class SigilTest : public ::testing::Test {
protected:
    void SetUp() override { ResetStub(); }
    void TearDown() override
    {
        EXPECT_TRUE(Stub().live.empty()) << Stub().live.size() << " block(s) outstanding";
        EXPECT_EQ(Stub().badFrees, 0u);
        ResetStub();
    }
};

}  // namespace sigil_test
