// Host layer controls that only the tests use.
#pragma once

#include <cstdint>

namespace korm::platform::host {

// Replaces the short-name conversion (a Linux file system has none), so the
// converted case can be tested; null restores the default.
using ShortPathConverter = uint32_t (*)(const char* longPath, char* shortPath, uint32_t size);
void SetShortPathConverter(ShortPathConverter converter);

// Platform searches begun and not yet ended, in this process.
int OpenSearchCount();

// Called at the start of every UTUnRegister, before its module is let go,
// so the order of the entry point's steps can be seen; null: none.
using UnregisterObserver = void (*)(void* module);
void SetUnregisterObserver(UnregisterObserver observer);

}  // namespace korm::platform::host
