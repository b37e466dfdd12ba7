// The library's entry point, called by DllMain on Windows and by
// KORM_HostEntry on the host.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace korm::bridge {

inline constexpr uint32_t kProcessDetach = 0;
inline constexpr uint32_t kProcessAttach = 1;
inline constexpr uint32_t kThreadAttach = 2;
inline constexpr uint32_t kThreadDetach = 3;

// Registers the progress message on every call; connects to the engine at
// process attach (its result decides the load) and lets it go at detach.
uint32_t LibraryEntry(platform::ModuleHandle instance, uint32_t reason);

}  // namespace korm::bridge
