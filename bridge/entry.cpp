#include "bridge/entry.h"

#include "bridge/engine_call.h"
#include "bridge/progress.h"
#include "kormw32_engine.h"
#include "walker/abort_flag.h"

namespace korm::bridge {
namespace {

constexpr char kEngineModule[] = "KORMW32X.DLL";
constexpr uint16_t kEngineInitOrdinal = 2;
constexpr uint16_t kEngineDispatchOrdinal = 3;

// Asked by the engine, from any of its threads, while it waits.
uint32_t KORM_API AnswerEngine(void* /*buffer*/, uint32_t code) {
    if (code == KORM_ASK_ABORT) return walker::BatchAbortRequested() ? 1 : 0;
    return 0;
}
constexpr KormLibraryCallback kAnswerEngine = &AnswerEngine;

uint32_t ConnectEngine(platform::ModuleHandle instance) {
    const uint32_t connected = platform::UTRegister(
        instance, kEngineModule, platform::OrdinalName(kEngineInitOrdinal), platform::OrdinalName(kEngineDispatchOrdinal),
        &g_engineThunk, reinterpret_cast<void*>(kAnswerEngine), nullptr);
    g_engineLongPaths = connected != 0 && platform::EngineTakesLongPaths(instance);
    return connected;
}

// Once the module is gone its thunk must never be called again.
void ReleaseEngine(platform::ModuleHandle instance) {
    platform::UTUnRegister(instance);
    g_engineThunk = nullptr;
    g_engineLongPaths = false;
}

}  // namespace

uint32_t LibraryEntry(platform::ModuleHandle instance, uint32_t reason) {
    // Every call, detach included, and before the engine goes; a call that
    // cannot register it (a thread that is ending) keeps the number known,
    // or the batches of every other thread would go silent.
    if (const uint32_t number = platform::RegisterMessage(KORM_BANNER); number != 0) {
        StoreProgressMessageNumber(number);
    }
    switch (reason) {
    case kProcessAttach:
        return ConnectEngine(instance);
    case kProcessDetach:
        ReleaseEngine(instance);
        return 1;
    default:
        return 1;
    }
}

}  // namespace korm::bridge
