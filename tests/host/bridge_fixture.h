// The library attached to the fake engine for one test, and let go after.
#pragma once

#include <gtest/gtest.h>

#include "fake_engine/fake_engine_api.h"
#include "kormw32.h"
#include "kormw32_engine.h"
#include "platform/host/host_testing.h"

namespace korm::test {

class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(engine_.Loaded());
        ASSERT_EQ(KORM_HostEntry(Instance(), 1, nullptr), 1u);
        attached_ = true;
        engine_.Reset();
    }

    void TearDown() override {
        if (attached_) {
            KORM_HostEntry(Instance(), 0, nullptr);
        }
        platform::host::SetShortPathConverter(nullptr);
        engine_.Reset();
    }

    static void* Instance() {
        static char instance;
        return &instance;
    }

    // The only call the engine saw since the last reset.
    const FakeCall& OnlyCall() const {
        EXPECT_EQ(engine_.CallCount(), 1u);
        static const FakeCall kNone{};
        const FakeCall* const call = engine_.Call(0);
        return call != nullptr ? *call : kNone;
    }

    FakeEngineApi engine_;
    bool attached_ = false;
};

}  // namespace korm::test
