// A function of a system module looked up by name when it is first called,
// for what the oldest system a build runs on may lack (Windows 9x has no
// GetTickCount64, and only failing stubs of the wide file functions).
// Constant-initialised and without a lock or a static guard: the thread
// runtime's own waits call through it.
#pragma once

#include <atomic>

#include "platform/win32/windows_api.h"

namespace korm::platform::win32 {

template <typename Function>
class SystemFunction {
public:
    constexpr SystemFunction(const char* module, const char* name) : module_(module), name_(name) {}

    // Null where the system has none.
    Function get() {
        if (!looked_.load(std::memory_order_acquire)) {
            const HMODULE module = GetModuleHandleA(module_);
            address_.store(module != nullptr ? reinterpret_cast<void*>(GetProcAddress(module, name_)) : nullptr,
                           std::memory_order_relaxed);
            looked_.store(true, std::memory_order_release);
        }
        return reinterpret_cast<Function>(address_.load(std::memory_order_relaxed));
    }

private:
    const char* module_;
    const char* name_;
    std::atomic<void*> address_{nullptr};
    std::atomic<bool> looked_{false};
};

// Whether a call failed because the system only has a stub of the function.
inline bool IsStub() { return GetLastError() == ERROR_CALL_NOT_IMPLEMENTED; }

}  // namespace korm::platform::win32
