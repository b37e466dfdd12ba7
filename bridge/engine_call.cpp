/*
 * Passes requests on through the stored engine thunk.
 */
#include "bridge/engine_call.h"

namespace korm::bridge {

platform::EngineThunk g_engineThunk = nullptr;
bool g_engineLongPaths = false;

uint32_t EngineCall(void* block, uint32_t code) {
    // Read once, so the pointer tested is the pointer called.
    const platform::EngineThunk thunk = g_engineThunk;
    if (thunk == nullptr) {
        return 0;
    }
    return thunk(block, code, nullptr);
}

}  // namespace korm::bridge
