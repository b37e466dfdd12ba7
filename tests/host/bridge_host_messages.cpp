// Registered messages and windows of the host layer, the way the walkers
// and a client use them.
#include <thread>
#include <vector>

#include "kormw32.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

namespace korm::test {
namespace {

TEST(HostMessages, SameTextGivesTheSameNumber) {
    const uint32_t first = KORM_HostRegisterWindowMessage("korm test message A");
    EXPECT_GE(first, 0xC000u);
    EXPECT_LE(first, 0xFFFFu);
    EXPECT_EQ(KORM_HostRegisterWindowMessage("korm test message A"), first);
    EXPECT_EQ(platform::RegisterMessage("korm test message A"), first);
    EXPECT_EQ(KORM_HostRegisterWindowMessage("KORM TEST MESSAGE a"), first);
    const uint32_t second = KORM_HostRegisterWindowMessage("korm test message B");
    EXPECT_GE(second, 0xC000u);
    EXPECT_NE(second, first);
}

TEST(HostMessages, NoTextGivesNoNumber) {
    EXPECT_EQ(KORM_HostRegisterWindowMessage(nullptr), 0u);
    EXPECT_EQ(KORM_HostRegisterWindowMessage(""), 0u);
    EXPECT_EQ(KORM_HostRegisterWindowMessage(std::string(256, 'm').c_str()), 0u);
    EXPECT_NE(KORM_HostRegisterWindowMessage(std::string(255, 'm').c_str()), 0u);
}

TEST(HostMessages, ThreadsRegisteringOneTextAgree) {
    std::vector<uint32_t> numbers(8);
    std::vector<std::thread> threads;
    for (uint32_t& number : numbers) {
        threads.emplace_back([&number] {
            for (int round = 0; round < 200; ++round) {
                number = KORM_HostRegisterWindowMessage("korm test message threads");
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const uint32_t number : numbers) {
        EXPECT_EQ(number, KORM_HostRegisterWindowMessage("korm test message threads"));
    }
}

struct Received {
    int calls = 0;
    uint32_t window = 0;
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

intptr_t Recording(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam,
                   void* context) {
    Received& received = *static_cast<Received*>(context);
    received = {received.calls + 1, window, message, wParam, lParam};
    return 0x1234;
}

TEST(HostWindows, SendingCallsTheProcedureWithEverything) {
    Received received;
    const uint32_t window = KORM_HostCreateWindow(Recording, &received);
    ASSERT_NE(window, 0u);
    int record = 0;
    const auto lParam = reinterpret_cast<intptr_t>(&record);
    EXPECT_EQ(platform::SendMessageTo(window, 0xC123, 2, lParam), 0x1234);
    EXPECT_EQ(received.calls, 1);
    EXPECT_EQ(received.window, window);
    EXPECT_EQ(received.message, 0xC123u);
    EXPECT_EQ(received.wParam, 2u);
    EXPECT_EQ(received.lParam, lParam);
    KORM_HostDestroyWindow(window);
}

TEST(HostWindows, NoWindowNoCall) {
    Received received;
    const uint32_t window = KORM_HostCreateWindow(Recording, &received);
    const uint32_t other = KORM_HostCreateWindow(Recording, &received);
    EXPECT_NE(other, window);
    KORM_HostDestroyWindow(window);
    EXPECT_EQ(KORM_HostSendMessage(window, 0xC000, 1, 0), 0);
    EXPECT_EQ(KORM_HostSendMessage(0, 0xC000, 1, 0), 0);
    EXPECT_EQ(received.calls, 0);
    EXPECT_EQ(KORM_HostCreateWindow(nullptr, nullptr), 0u);
    KORM_HostDestroyWindow(other);
}

// A procedure that sends to another window and destroys its own while it
// runs: nothing in the layer is held during the call.
struct Relay {
    uint32_t self = 0;
    uint32_t next = 0;
};

intptr_t Relaying(uint32_t, uint32_t message, uintptr_t wParam, intptr_t lParam, void* context) {
    Relay& relay = *static_cast<Relay*>(context);
    const intptr_t result = KORM_HostSendMessage(relay.next, message, wParam, lParam);
    KORM_HostDestroyWindow(relay.self);
    return result + 1;
}

TEST(HostWindows, ProceduresMaySendAndDestroyWhileTheyRun) {
    Received received;
    Relay relay;
    relay.next = KORM_HostCreateWindow(Recording, &received);
    relay.self = KORM_HostCreateWindow(Relaying, &relay);
    EXPECT_EQ(KORM_HostSendMessage(relay.self, 0xC001, 1, 7), 0x1235);
    EXPECT_EQ(received.calls, 1);
    EXPECT_EQ(received.lParam, 7);
    EXPECT_EQ(KORM_HostSendMessage(relay.self, 0xC001, 1, 7), 0);
    KORM_HostDestroyWindow(relay.next);
}

}  // namespace
}  // namespace korm::test
