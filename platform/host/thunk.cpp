// The Universal Thunk's contract over the dynamic loader: an engine module
// is a shared object, and the thunk calls its dispatch routine directly on
// the caller's thread.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>
#include <string_view>
#include <utility>

#include "kormw32_engine.h"
#include "platform/host/host_testing.h"
#include "platform/platform.h"
#include "platform/thunk_slots.h"

namespace korm::platform {
namespace {

// A shared object has names only: an engine module's ordinals are these
// symbols. Every engine module of the host build exports them.
struct OrdinalSymbol {
    uint16_t ordinal;
    const char* symbol;
};
constexpr OrdinalSymbol kOrdinalSymbols[] = {
    {2, "KormEngineInit"},
    {3, "KormEngineDispatch"},
};

// An ordinal is the pointer's own value, so it must be told apart before anything reads it as
// text: 3 gives "KormEngineDispatch", while 7, or a null name (ordinal 0), gives null.
const char* SymbolFor(const char* name) {
    if (!IsOrdinalName(name)) {
        return name;
    }
    const auto ordinal = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(name));
    for (const OrdinalSymbol& entry : kOrdinalSymbols) {
        if (entry.ordinal == ordinal) {
            return entry.symbol;
        }
    }
    return nullptr;
}

struct DynamicLoader {
    using Handle = void*;
    static void Close(Handle handle) { dlclose(handle); }
    static void* Lookup(Handle handle, const char* name) {
        const char* const symbol = SymbolFor(name);
        return symbol != nullptr ? dlsym(handle, symbol) : nullptr;
    }
};

// Like the client's own folder first in the Windows search order.
void* OpenFromProgramFolder(const char* name) {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    // readlink writes no terminator and cuts without an error, so a completely filled buffer may
    // hold a shortened path and is refused.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof path) {
        return nullptr;
    }
    const size_t slash = std::string_view(path, static_cast<size_t>(length)).rfind('/');
    if (slash == std::string_view::npos) {
        return nullptr;
    }
    const size_t folderLength = slash + 1;
    const size_t nameLength = std::strlen(name);
    // Equality is refused too, as the terminator needs one byte more.
    if (folderLength + nameLength >= sizeof path) {
        return nullptr;
    }
    // Overwrites the program's own file name: "/opt/app/tool" with "engine.so" becomes
    // "/opt/app/engine.so".
    std::memcpy(path + folderLength, name, nameLength + 1);
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

void* OpenModule(const char* name) {
    if (name == nullptr || *name == '\0') {
        return nullptr;
    }
    // A name with a slash is already a path; a bare one that does not load from the program's
    // folder is left to dlopen's own search.
    if (std::strchr(name, '/') == nullptr) {
        if (void* const handle = OpenFromProgramFolder(name)) {
            return handle;
        }
    }
    return dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

using Slots = ThunkSlots<DynamicLoader>;
// Slots takes no lock itself, so each function below holds this one around it. Calls through a
// stored thunk do not take it: they read the slot's atomic dispatch pointer.
std::mutex g_slotsLock;
std::atomic<host::UnregisterObserver> g_unregisterObserver{nullptr};

}  // namespace

uint32_t UTRegister(ModuleHandle module, const char* engineName, const char* initName,
                    const char* dispatchName, EngineThunk* thunk, void* callback, void* buffer) {
    const std::lock_guard lock(g_slotsLock);
    // Tested before loading, so a second registration returns 0 and leaves the first untouched.
    // The lock stays held while the engine's init routine runs; that routine must not come back
    // here on the same thread, as the mutex is not recursive.
    if (Slots::Registered(module)) return 0;
    // Register owns the handle from here on: it returns 0 for a null one and closes it on failure.
    return Slots::Register(module, OpenModule(engineName), initName, dispatchName, thunk, callback,
                           buffer);
}

bool EngineTakesLongPaths(ModuleHandle module) {
    const std::lock_guard lock(g_slotsLock);
    return Slots::TakesLongPaths(module);
}

void UTUnRegister(ModuleHandle module) {
    // Called before the lock is taken, so the observer still finds the registration in place and
    // may query it.
    if (const host::UnregisterObserver observer = g_unregisterObserver.load()) {
        observer(module);
    }
    const std::lock_guard lock(g_slotsLock);
    Slots::Unregister(module);
}

void host::SetUnregisterObserver(UnregisterObserver observer) {
    g_unregisterObserver.store(observer);
}

}  // namespace korm::platform
