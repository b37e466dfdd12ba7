#include <signal.h>
#include <unistd.h>

#include "client/console.h"
#include "kormw32.h"

namespace kormscan {
namespace {

struct WindowContext {
    uint32_t message;
    ProgressHandler handler;
    void* context;
};

// One window per program: the context outlives no window.
WindowContext g_window;
void (*g_onInterrupt)() = nullptr;

intptr_t WindowProcedure(uint32_t /*window*/, uint32_t message, uintptr_t wParam, intptr_t lParam,
                         void* context) {
    const auto* window = static_cast<const WindowContext*>(context);
    if (message == window->message && window->message != 0) {
        window->handler(static_cast<uint32_t>(wParam), reinterpret_cast<const void*>(lParam),
                        window->context);
    }
    return 0;
}

void Interrupted(int) { g_onInterrupt(); }

}  // namespace

bool AttachLibrary() { return KORM_HostEntry(nullptr, 1, nullptr) != 0; }

void DetachLibrary() { KORM_HostEntry(nullptr, 0, nullptr); }

ProgressWindow::ProgressWindow(ProgressHandler handler, void* context) {
    g_window = {KORM_HostRegisterWindowMessage(KORM_BANNER), handler, context};
    handle_ = KORM_HostCreateWindow(&WindowProcedure, &g_window);
}

ProgressWindow::~ProgressWindow() {
    if (handle_ != 0) KORM_HostDestroyWindow(handle_);
}

void OnInterrupt(void (*onInterrupt)()) {
    g_onInterrupt = onInterrupt;
    struct sigaction action = {};
    action.sa_handler = &Interrupted;
    // No SA_RESTART: a read that waits is cut short by the first Ctrl-C,
    // so the batch stops and the report still comes. SA_RESETHAND: a
    // second Ctrl-C ends the program the usual way.
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

bool StdoutIsTerminal() { return isatty(STDOUT_FILENO) != 0; }

}  // namespace kormscan
