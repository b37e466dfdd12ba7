#include "platform/platform.h"
#include "platform/win32/windows_api.h"

namespace korm::platform {

uint32_t RegisterMessage(const char* text) {
    return RegisterWindowMessageA(text);
}

// A 32-bit handle field names the window: widen it to the system's handle.
intptr_t SendMessageTo(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return SendMessageA(reinterpret_cast<HWND>(static_cast<uintptr_t>(window)), message, wParam,
                        lParam);
}

}  // namespace korm::platform
