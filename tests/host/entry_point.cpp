// The entry point: the progress message at every call, the engine connected
// at process attach and let go at process detach.
#include <atomic>

#include "bridge/engine_call.h"
#include "bridge/progress.h"
#include "fake_engine/fake_engine_api.h"
#include "kormw32.h"
#include "kormw32_engine.h"
#include "platform/host/host_testing.h"

#include <gtest/gtest.h>

namespace korm::test {
namespace {

// Plays the loader: each test calls KORM_HostEntry with a module address and a reason code, then
// reads the stored progress message number, the engine thunk and the fake engine's counters. Every
// reason is expected to store the number; attach also initialises the engine, and the last detach
// clears the thunk. That state is global to the process, so SetUp and TearDown put it back around
// each test.
constexpr uint32_t kAttach = 1;
constexpr uint32_t kDetach = 0;

class EntryPoint : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(engine_.Loaded());
        engine_.Reset();
        // Zeroed so that finding banner_ here later proves that the entry point stored it.
        // Registering the same text directly gives the number to compare with.
        bridge::StoreProgressMessageNumber(0);
        banner_ = KORM_HostRegisterWindowMessage(KORM_BANNER);
    }

    void TearDown() override {
        // The observer goes first, so the detach below cannot call it. That detach also lets go of
        // an engine left connected by a test that stopped at a failed ASSERT.
        platform::host::SetUnregisterObserver(nullptr);
        KORM_HostEntry(Instance(), kDetach, nullptr);
        engine_.Reset();
    }

    static void* Instance() {
        // Only the address matters: it stands for the module and is the same at every call, so a
        // detach names the module that attached.
        static char instance;
        return &instance;
    }

    // Whether a request reaches the fake engine now.
    bool EngineReached() {
        const uint32_t before = engine_.CallCount();
        KORM_CloseLib();
        return engine_.CallCount() == before + 1;
    }

    FakeEngineApi engine_;
    uint32_t banner_ = 0;
};

TEST_F(EntryPoint, ProcessAttachRegistersTheMessageAndConnects) {
    ASSERT_GE(banner_, 0xC000u);
    EXPECT_EQ(KORM_HostEntry(Instance(), kAttach, nullptr), 1u);
    EXPECT_EQ(bridge::ProgressMessageNumber(), banner_);
    EXPECT_EQ(engine_.InitCount(), 1u);
    EXPECT_NE(bridge::g_engineThunk, nullptr);
    EXPECT_TRUE(EngineReached());
}

class Notification : public EntryPoint, public ::testing::WithParamInterface<uint32_t> {};

// Thread attach, thread detach and any code above 3.
TEST_P(Notification, RegistersAgainAndLeavesTheEngineAlone) {
    ASSERT_EQ(KORM_HostEntry(Instance(), kAttach, nullptr), 1u);
    // Kept to show that the notification leaves this very connection in place, not a new one.
    const platform::EngineThunk thunk = bridge::g_engineThunk;
    bridge::StoreProgressMessageNumber(0);

    EXPECT_EQ(KORM_HostEntry(Instance(), GetParam(), nullptr), 1u);
    EXPECT_EQ(bridge::ProgressMessageNumber(), banner_);
    EXPECT_EQ(bridge::g_engineThunk, thunk);
    EXPECT_EQ(engine_.InitCount(), 1u);
    EXPECT_TRUE(EngineReached());
}

INSTANTIATE_TEST_SUITE_P(Reasons, Notification, ::testing::Values(2u, 3u, 7u));

TEST_F(EntryPoint, NotificationWithoutAttachRegistersOnly) {
    EXPECT_EQ(KORM_HostEntry(Instance(), 2, nullptr), 1u);
    EXPECT_EQ(bridge::ProgressMessageNumber(), banner_);
    EXPECT_EQ(bridge::g_engineThunk, nullptr);
    EXPECT_EQ(engine_.InitCount(), 0u);
}

std::atomic<int> g_unregisterCalls{0};
std::atomic<uint32_t> g_numberAtUnregister{0};

void SeeUnregister(void*) {
    // Only the first call takes the number, so a later one cannot overwrite what was stored when
    // the engine was released.
    if (g_unregisterCalls++ == 0) {
        g_numberAtUnregister = bridge::ProgressMessageNumber();
    }
}

TEST_F(EntryPoint, ProcessDetachRegistersBeforeItReleasesTheEngine) {
    ASSERT_EQ(KORM_HostEntry(Instance(), kAttach, nullptr), 1u);
    // Cleared after the attach, so the observer can see banner_ only if the detach stored it again
    // before unregistering.
    bridge::StoreProgressMessageNumber(0);
    g_unregisterCalls = 0;
    g_numberAtUnregister = 0;
    platform::host::SetUnregisterObserver(SeeUnregister);

    EXPECT_EQ(KORM_HostEntry(Instance(), kDetach, nullptr), 1u);
    EXPECT_EQ(g_unregisterCalls, 1);
    EXPECT_EQ(g_numberAtUnregister, banner_);
    EXPECT_EQ(bridge::g_engineThunk, nullptr);
    EXPECT_FALSE(EngineReached());
    EXPECT_EQ(KORM_CloseLib(), 0u);
    // The registration is gone: the same module may connect again.
    EXPECT_EQ(KORM_HostEntry(Instance(), kAttach, nullptr), 1u);
    EXPECT_TRUE(EngineReached());
}

// Attaches are counted as the loader counts them: the engine stays for the
// first user until the last one detaches.
TEST_F(EntryPoint, ASecondAttachAndItsDetachLeaveTheEngineConnected) {
    static char second;
    ASSERT_EQ(KORM_HostEntry(Instance(), kAttach, nullptr), 1u);
    EXPECT_EQ(KORM_HostEntry(&second, kAttach, nullptr), 1u);
    EXPECT_EQ(engine_.InitCount(), 1u);
    EXPECT_EQ(KORM_HostEntry(&second, kDetach, nullptr), 1u);
    EXPECT_NE(bridge::g_engineThunk, nullptr);
    EXPECT_TRUE(EngineReached());
    EXPECT_EQ(KORM_HostEntry(Instance(), kDetach, nullptr), 1u);
    EXPECT_EQ(bridge::g_engineThunk, nullptr);
    EXPECT_FALSE(EngineReached());
}

TEST_F(EntryPoint, RefusedInitialisationFailsTheLoad) {
    // One refusal: the first attach fails and the second succeeds. InitCount includes the refused
    // try, hence 1 and then 2.
    engine_.RefuseInit(1);
    EXPECT_EQ(KORM_HostEntry(Instance(), kAttach, nullptr), 0u);
    EXPECT_EQ(engine_.InitCount(), 1u);
    EXPECT_EQ(bridge::g_engineThunk, nullptr);
    EXPECT_EQ(bridge::ProgressMessageNumber(), banner_);
    // Nothing stayed registered for the module.
    EXPECT_EQ(KORM_HostEntry(Instance(), kAttach, nullptr), 1u);
    EXPECT_EQ(engine_.InitCount(), 2u);
}

}  // namespace
}  // namespace korm::test
