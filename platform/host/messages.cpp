// Registered window messages and windows of our own, the way user32 treats
// them: a registered text keeps its number, and sending a message calls the
// window's procedure on the sending thread.
#include <strings.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "kormw32.h"
#include "platform/platform.h"

namespace korm::platform {
namespace {

constexpr uint32_t kFirstMessage = 0xC000;
constexpr uint32_t kLastMessage = 0xFFFF;
constexpr size_t kLongestMessageText = 255;  // an atom's name holds no more

std::mutex g_messagesLock;
std::vector<std::string> g_messageTexts;  // index + kFirstMessage is the number

uint32_t Register(const char* text) {
    if (text == nullptr || *text == '\0' || std::strlen(text) > kLongestMessageText) {
        return 0;
    }
    const std::lock_guard lock(g_messagesLock);
    for (size_t index = 0; index < g_messageTexts.size(); ++index) {
        // Atom names compare without regard to case.
        if (strcasecmp(g_messageTexts[index].c_str(), text) == 0) {
            return kFirstMessage + static_cast<uint32_t>(index);
        }
    }
    if (g_messageTexts.size() > kLastMessage - kFirstMessage) {
        return 0;
    }
    g_messageTexts.emplace_back(text);
    return kFirstMessage + static_cast<uint32_t>(g_messageTexts.size() - 1);
}

struct Window {
    KORM_HostWindowProc procedure;
    void* context;
};

std::mutex g_windowsLock;
std::map<uint32_t, Window> g_windows;
uint32_t g_lastWindow = 0;

uint32_t CreateWindow(KORM_HostWindowProc procedure, void* context) {
    if (procedure == nullptr) {
        return 0;
    }
    const std::lock_guard lock(g_windowsLock);
    // A value a request would take for a broadcast is never a window.
    do {
        ++g_lastWindow;
    } while (g_lastWindow == 0 || KORM_IsBroadcastWindow(g_lastWindow) || g_windows.count(g_lastWindow) != 0);
    g_windows.emplace(g_lastWindow, Window{procedure, context});
    return g_lastWindow;
}

void DestroyWindow(uint32_t window) {
    const std::lock_guard lock(g_windowsLock);
    g_windows.erase(window);
}

intptr_t Send(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    Window target{};
    {
        const std::lock_guard lock(g_windowsLock);
        const auto found = g_windows.find(window);
        if (found == g_windows.end()) {
            return 0;
        }
        target = found->second;
    }
    // Unlocked: the procedure may send, create or destroy windows itself.
    return target.procedure(window, message, wParam, lParam, target.context);
}

}  // namespace

uint32_t RegisterMessage(const char* text) {
    return Register(text);
}

intptr_t SendMessageTo(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return Send(window, message, wParam, lParam);
}

}  // namespace korm::platform

extern "C" {

uint32_t KORM_HostCreateWindow(KORM_HostWindowProc procedure, void* context) {
    return korm::platform::CreateWindow(procedure, context);
}

void KORM_HostDestroyWindow(uint32_t window) {
    korm::platform::DestroyWindow(window);
}

uint32_t KORM_HostRegisterWindowMessage(const char* text) {
    return korm::platform::Register(text);
}

intptr_t KORM_HostSendMessage(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return korm::platform::Send(window, message, wParam, lParam);
}

}  // extern "C"
