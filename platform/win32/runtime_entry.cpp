// The entry point of every module of the project that Windows loads and
// unloads (KORMW32.DLL and KORMW32X.DLL, linked with --entry): the C
// runtime's, and then, when the module goes, what its static runtime still
// holds goes back. Only here does nothing of the module run any more: the
// C runtime's own teardown (static destructors, its exit list) reads memory
// of the module's heap to its end.
#include <windows.h>

#include "platform/win32/runtime_release.h"

extern "C" BOOL WINAPI DllMainCRTStartup(HANDLE module, DWORD reason, LPVOID reserved);

// The module's thread-local storage directory, and the module itself.
extern "C" const IMAGE_TLS_DIRECTORY _tls_used;
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

bool g_released = false;  // entry calls are serialised by the loader

// The runtime keeps a record for each thread that used it, with two handles
// (its copy of the thread's own, and an event), and lets it go when the
// thread ends. The thread that unloads the module has not ended: what the
// loader runs when a thread ends runs for it now.
void EndRuntimeForThisThread() {
    const auto* callback = reinterpret_cast<const PIMAGE_TLS_CALLBACK*>(_tls_used.AddressOfCallBacks);
    for (; callback != nullptr && *callback != nullptr; ++callback) {
        (*callback)(&__ImageBase, DLL_THREAD_DETACH, nullptr);
    }
}

}  // namespace

extern "C" BOOL WINAPI KormModuleEntry(HANDLE module, DWORD reason, LPVOID reserved) {
    if (g_released) return TRUE;  // a detach after a refused attach: all went then
    const BOOL done = DllMainCRTStartup(module, reason, reserved);
    // A refused attach has already run the C runtime's teardown. When the
    // process ends (reserved is then set) the system takes everything back,
    // and a lock that an ended thread held may never come free.
    if ((reason == DLL_PROCESS_DETACH && reserved == nullptr) || (reason == DLL_PROCESS_ATTACH && !done)) {
        g_released = true;
        EndRuntimeForThisThread();
        korm::platform::win32::FreeRuntimeSlots();
        korm::platform::win32::DestroyRuntimeHeap();
    }
    return done;
}
