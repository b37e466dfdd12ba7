// The static thread runtime linked into this module (winpthreads, and the
// emulated thread-local storage of the C++ runtime) takes thread-local
// storage slots of the process and never gives them back: every load and
// unload of the module would cost slots until the process has none left
// (about 540 cycles, then LoadLibrary aborts). Its calls to TlsAlloc come
// here instead, through the import slot the linker binds them to, and the
// slots go back when the module is unloaded.
#include <windows.h>

#include <atomic>

#include "platform/win32/runtime_release.h"

namespace {

constexpr int kMostSlots = 16;  // the runtime takes one or two
std::atomic<DWORD> g_slots[kMostSlots];
std::atomic<int> g_taken{0};

DWORD WINAPI TakeSlot() {
    // Looked up at each call, which comes once or twice a load: a static
    // guard here would itself ask the runtime for a slot.
    const auto allocate = reinterpret_cast<DWORD(WINAPI*)()>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "TlsAlloc")));
    const DWORD slot = allocate != nullptr ? allocate() : TLS_OUT_OF_INDEXES;
    if (slot != TLS_OUT_OF_INDEXES) {
        const int at = g_taken.fetch_add(1);
        if (at < kMostSlots) g_slots[at] = slot;
    }
    return slot;
}

}  // namespace

// What the runtime's "call *__imp__TlsAlloc@0" reads.
extern "C" void* const korm_tls_alloc_import __asm__("__imp__TlsAlloc@0") = reinterpret_cast<void*>(&TakeSlot);

namespace korm::platform::win32 {

void FreeRuntimeSlots() {
    const int taken = g_taken.exchange(0);
    for (int at = 0; at < taken && at < kMostSlots; ++at) TlsFree(g_slots[at].load());
}

}  // namespace korm::platform::win32
