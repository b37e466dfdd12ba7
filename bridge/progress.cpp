#include "bridge/progress.h"

#include "platform/platform.h"

namespace korm::bridge {

void SendProgress(uint32_t window, uint32_t wParam, const void* record) {
    // Read anew for every message: the entry point may rewrite it.
    const uint32_t message = ProgressMessageNumber();
    // A broadcast would hand this process's addresses to every top-level
    // window: it is no window.
    if (window == 0 || KORM_IsBroadcastWindow(window) || message == 0) return;
    // The result is the window's business.
    platform::SendMessageTo(window, message, wParam, reinterpret_cast<intptr_t>(record));
}

}  // namespace korm::bridge
