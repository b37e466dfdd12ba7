// The Universal Thunk's contract over LoadLibraryA: the engine module is a
// 32-bit DLL, and the thunk calls its dispatch routine directly on the
// caller's thread.
#include <array>
#include <atomic>
#include <cstddef>
#include <utility>

#include "kormw32_engine.h"
#include "platform/platform.h"
#include "platform/win32/windows_api.h"

namespace korm::platform {
namespace {

using InitRoutine = decltype(&KormEngineInit);
using DispatchRoutine = decltype(&KormEngineDispatch);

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

struct Registration {
    bool used = false;
    ModuleHandle owner = nullptr;
    LoadedModule module;
    std::atomic<DispatchRoutine> dispatch{nullptr};
};

// One registration per calling module; each slot has a thunk of its own,
// since the stored procedure receives nothing that names its module.
constexpr size_t kSlotCount = 16;
std::array<Registration, kSlotCount> g_slots;
SRWLOCK g_slotsLock = SRWLOCK_INIT;

class SlotsGuard {
public:
    SlotsGuard() { AcquireSRWLockExclusive(&g_slotsLock); }
    ~SlotsGuard() { ReleaseSRWLockExclusive(&g_slotsLock); }
    SlotsGuard(const SlotsGuard&) = delete;
    SlotsGuard& operator=(const SlotsGuard&) = delete;
};

template <size_t Slot>
uint32_t KORM_API SlotThunk(void* block, uint32_t code, void** /*translationList*/) {
    const DispatchRoutine dispatch = g_slots[Slot].dispatch.load(std::memory_order_acquire);
    return dispatch != nullptr ? dispatch(block, code) : 0;
}

template <size_t... Slot>
constexpr std::array<EngineThunk, kSlotCount> MakeThunks(std::index_sequence<Slot...>) {
    return {&SlotThunk<Slot>...};
}
constexpr std::array<EngineThunk, kSlotCount> kThunks = MakeThunks(std::make_index_sequence<kSlotCount>{});

Registration* FindSlot(ModuleHandle owner) {
    for (Registration& slot : g_slots) {
        if (slot.used && slot.owner == owner) {
            return &slot;
        }
    }
    return nullptr;
}

Registration* FreeSlot() {
    for (Registration& slot : g_slots) {
        if (!slot.used) {
            return &slot;
        }
    }
    return nullptr;
}

}  // namespace

uint32_t UTRegister(ModuleHandle module, const char* engineName, const char* initName,
                    const char* dispatchName, EngineThunk* thunk, void* callback, void* buffer) {
    const SlotsGuard guard;
    Registration* const slot = FindSlot(module) == nullptr ? FreeSlot() : nullptr;
    if (slot == nullptr || engineName == nullptr) {
        return 0;
    }
    LoadedModule engine(LoadLibraryA(engineName));
    if (!engine) {
        return 0;
    }
    const auto init = engine.Resolve<InitRoutine>(initName);
    const auto dispatch = engine.Resolve<DispatchRoutine>(dispatchName);
    if (init == nullptr || dispatch == nullptr || init(callback, buffer) == 0) {
        return 0;
    }
    slot->used = true;
    slot->owner = module;
    slot->module = std::move(engine);
    slot->dispatch.store(dispatch, std::memory_order_release);
    *thunk = kThunks[static_cast<size_t>(slot - g_slots.data())];
    return 1;
}

void UTUnRegister(ModuleHandle module) {
    const SlotsGuard guard;
    Registration* const slot = FindSlot(module);
    if (slot == nullptr) {
        return;
    }
    slot->dispatch.store(nullptr, std::memory_order_release);
    slot->module = LoadedModule();
    slot->owner = nullptr;
    slot->used = false;
}

}  // namespace korm::platform
