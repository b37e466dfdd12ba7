// The Universal Thunk's contract over LoadLibraryA: the engine module is a
// 32-bit DLL, and the thunk calls its dispatch routine directly on the
// caller's thread.
#include <utility>

#include "kormw32_engine.h"
#include "platform/platform.h"
#include "platform/thunk_slots.h"
#include "platform/win32/windows_api.h"

namespace korm::platform {
namespace {

class LoadedModule {
public:
    explicit LoadedModule(HMODULE handle = nullptr) : handle_(handle) {}
    ~LoadedModule() { Reset(); }
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;
    LoadedModule& operator=(LoadedModule&& other) noexcept {
        Reset();
        handle_ = std::exchange(other.handle_, nullptr);
        return *this;
    }

    explicit operator bool() const { return handle_ != nullptr; }

    // The name may be an ordinal in its small-integer form, which
    // GetProcAddress takes as it stands.
    template <typename Routine>
    Routine Resolve(const char* name) const {
        return reinterpret_cast<Routine>(reinterpret_cast<void*>(GetProcAddress(handle_, name)));
    }

private:
    void Reset() {
        if (handle_ != nullptr) {
            FreeLibrary(std::exchange(handle_, nullptr));
        }
    }

    HMODULE handle_;
};

using Slots = ThunkSlots<LoadedModule>;
SRWLOCK g_slotsLock = SRWLOCK_INIT;

class SlotsGuard {
public:
    SlotsGuard() { AcquireSRWLockExclusive(&g_slotsLock); }
    ~SlotsGuard() { ReleaseSRWLockExclusive(&g_slotsLock); }
    SlotsGuard(const SlotsGuard&) = delete;
    SlotsGuard& operator=(const SlotsGuard&) = delete;
};

}  // namespace

uint32_t UTRegister(ModuleHandle module, const char* engineName, const char* initName,
                    const char* dispatchName, EngineThunk* thunk, void* callback, void* buffer) {
    const SlotsGuard guard;
    if (engineName == nullptr || Slots::Registered(module)) return 0;
    return Slots::Register(module, LoadedModule(LoadLibraryA(engineName)), initName, dispatchName,
                           thunk, callback, buffer);
}

void UTUnRegister(ModuleHandle module) {
    const SlotsGuard guard;
    Slots::Unregister(module);
}

}  // namespace korm::platform
