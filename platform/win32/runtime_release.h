// What the static C++ and thread runtime of a module holds and never gives
// back by itself: its thread-local storage slots and its heap. Given back by
// the module's entry point when the module is unloaded, after the C runtime
// has run its last.
#pragma once

namespace korm::platform::win32 {

// Frees the slots the runtime took.
void FreeRuntimeSlots();

// Frees every block of the module at once.
void DestroyRuntimeHeap();

}  // namespace korm::platform::win32
