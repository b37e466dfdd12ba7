// The registrations of the thunk layer, shared by both builds: one per
// calling module, each with a thunk procedure of its own, since the stored
// procedure receives nothing that names its module. Loader is the build's
// dynamic loader: a Handle type, Close(Handle), and Lookup(Handle, name) of
// a routine by name or by ordinal.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <utility>

#include "kormw32_engine.h"
#include "platform/platform.h"

namespace korm::platform {

// Owns one loaded engine module; it is unloaded with its owner.
template <class Loader>
class LoadedModule {
public:
    using Handle = typename Loader::Handle;

    explicit LoadedModule(Handle handle = nullptr) : handle_(handle) {}
    ~LoadedModule() { Reset(); }
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;
    LoadedModule& operator=(LoadedModule&& other) noexcept {
        Reset();
        handle_ = std::exchange(other.handle_, nullptr);
        return *this;
    }

    explicit operator bool() const { return handle_ != nullptr; }

    template <typename Routine>
    Routine Resolve(const char* name) const {
        return reinterpret_cast<Routine>(Loader::Lookup(handle_, name));
    }

private:
    void Reset() {
        if (handle_ != nullptr) Loader::Close(std::exchange(handle_, nullptr));
    }

    Handle handle_;
};

template <class Loader>
class ThunkSlots {
public:
    using Module = LoadedModule<Loader>;

    // The caller holds its lock, and has found no registration for owner.
    static uint32_t Register(ModuleHandle owner, typename Loader::Handle loaded,
                             const char* initName, const char* dispatchName, EngineThunk* thunk,
                             void* callback, void* buffer) {
        Module engine(loaded);
        Slot* const slot = Free();
        if (slot == nullptr || !engine) return 0;
        const auto init = engine.template Resolve<InitRoutine>(initName);
        const auto dispatch = engine.template Resolve<DispatchRoutine>(dispatchName);
        // A refused or incomplete engine goes with `engine`, unloaded.
        if (init == nullptr || dispatch == nullptr || init(callback, buffer) == 0) return 0;
        const auto longPaths = engine.template Resolve<LongPathsRoutine>("KormEngineLongPaths");
        slot->used = true;
        slot->owner = owner;
        slot->longPaths = longPaths != nullptr && longPaths() != 0;
        slot->module = std::move(engine);
        slot->dispatch.store(dispatch, std::memory_order_release);
        *thunk = kThunks[static_cast<std::size_t>(slot - slots_.data())];
        return 1;
    }

    static bool Unregister(ModuleHandle owner) {
        Slot* const slot = Find(owner);
        if (slot == nullptr) return false;
        slot->dispatch.store(nullptr, std::memory_order_release);
        slot->module = Module();
        slot->owner = nullptr;
        slot->longPaths = false;
        slot->used = false;
        return true;
    }

    // Whether the module holds a registration: it may hold one only.
    static bool Registered(ModuleHandle owner) { return Find(owner) != nullptr; }

    static bool TakesLongPaths(ModuleHandle owner) {
        const Slot* const slot = Find(owner);
        return slot != nullptr && slot->longPaths;
    }

private:
    using InitRoutine = decltype(&KormEngineInit);
    using DispatchRoutine = decltype(&KormEngineDispatch);
    using LongPathsRoutine = decltype(&KormEngineLongPaths);

    struct Slot {
        bool used = false;
        ModuleHandle owner = nullptr;
        bool longPaths = false;
        Module module;
        std::atomic<DispatchRoutine> dispatch{nullptr};
    };

    static constexpr std::size_t kSlotCount = 16;

    template <std::size_t Index>
    static uint32_t KORM_API Thunk(void* block, uint32_t code, void** /*translationList*/) {
        const DispatchRoutine dispatch = slots_[Index].dispatch.load(std::memory_order_acquire);
        return dispatch != nullptr ? dispatch(block, code) : 0;
    }

    template <std::size_t... Index>
    static constexpr std::array<EngineThunk, kSlotCount> MakeThunks(std::index_sequence<Index...>) {
        return {&Thunk<Index>...};
    }

    static Slot* Find(ModuleHandle owner) {
        for (Slot& slot : slots_) {
            if (slot.used && slot.owner == owner) return &slot;
        }
        return nullptr;
    }

    static Slot* Free() {
        for (Slot& slot : slots_) {
            if (!slot.used) return &slot;
        }
        return nullptr;
    }

    static inline std::array<Slot, kSlotCount> slots_;
    static constexpr std::array<EngineThunk, kSlotCount> kThunks =
        MakeThunks(std::make_index_sequence<kSlotCount>{});
};

}  // namespace korm::platform
