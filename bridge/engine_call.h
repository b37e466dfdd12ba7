// The one way to the engine: the thunk that UTRegister stored at attach.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace korm::bridge {

// Written by the entry point at process attach and detach only.
extern platform::EngineThunk g_engineThunk;

// One engine call with a block address (or null) and a request code, with a
// null translation list. Without a connection there is no engine: 0.
uint32_t EngineCall(void* block, uint32_t code);

}  // namespace korm::bridge
