// The loader's entry point. The reason codes are the system's own, so they
// pass to the library's entry unchanged.
#include "bridge/entry.h"
#include "platform/win32/windows_api.h"

static_assert(DLL_PROCESS_DETACH == korm::bridge::kProcessDetach);
static_assert(DLL_PROCESS_ATTACH == korm::bridge::kProcessAttach);
static_assert(DLL_THREAD_ATTACH == korm::bridge::kThreadAttach);
static_assert(DLL_THREAD_DETACH == korm::bridge::kThreadDetach);

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
    return korm::bridge::LibraryEntry(instance, reason) != 0 ? TRUE : FALSE;
}
