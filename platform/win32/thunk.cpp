// The Universal Thunk's contract over LoadLibraryA: the engine module is a
// 32-bit DLL, and the thunk calls its dispatch routine directly on the
// caller's thread.
#include "kormw32_engine.h"
#include "platform/platform.h"
#include "platform/thunk_slots.h"
#include "platform/win32/windows_api.h"

namespace korm::platform {
namespace {

// The name may be an ordinal in its small-integer form, which
// GetProcAddress takes as it stands.
struct LibraryLoader {
    using Handle = HMODULE;
    static void Close(Handle handle) { FreeLibrary(handle); }
    static void* Lookup(Handle handle, const char* name) {
        return reinterpret_cast<void*>(GetProcAddress(handle, name));
    }
};

using Slots = ThunkSlots<LibraryLoader>;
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
    return Slots::Register(module, LoadLibraryA(engineName), initName, dispatchName, thunk, callback,
                           buffer);
}

bool EngineTakesLongPaths(ModuleHandle module) {
    const SlotsGuard guard;
    return Slots::TakesLongPaths(module);
}

void UTUnRegister(ModuleHandle module) {
    const SlotsGuard guard;
    Slots::Unregister(module);
}

}  // namespace korm::platform
