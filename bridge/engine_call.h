// The one way to the engine: the thunk that UTRegister stored at attach.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace korm::bridge {

// Written by the entry point at process attach and detach only.
extern platform::EngineThunk g_engineThunk;
// Whether that engine opens long paths as given (no 8.3 form for it).
extern bool g_engineLongPaths;

// One engine call with a block address (or null) and a request code, with a
// null translation list. Without a connection there is no engine: 0.
uint32_t EngineCall(void* block, uint32_t code);

}  // namespace korm::bridge
