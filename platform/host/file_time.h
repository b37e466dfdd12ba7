// The host's bridge between Unix time and Windows FILETIME (100 ns ticks
// since 1601-01-01 UTC).
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace korm::platform::host {

inline constexpr int64_t kSecondsFrom1601To1970 = 11'644'473'600;

// A time before 1601 has no FILETIME: it becomes 1601-01-01.
FileTime FileTimeOf(int64_t unixSeconds, long nanoseconds);
// Whole seconds since 1970 (negative: before), rounded down.
int64_t UnixSecondsOf(const FileTime& time);

}  // namespace korm::platform::host
