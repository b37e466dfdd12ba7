// The system's own Universal Thunk, for a genuine 16-bit engine. kernel32
// exports it on Win32s, Windows 9x and Wine; no header declares it.
//
// The system loads the engine with its 16-bit loader, which on Wine looks for
// a bare module name in the current folder and the Windows folders, not in
// the folder of the program.
#include "platform/platform.h"
#include "platform/win32/windows_api.h"

extern "C" {
__declspec(dllimport) BOOL WINAPI UTRegister(HMODULE module, LPSTR engineName, LPSTR initName,
                                             LPSTR dispatchName, LPVOID* thunk, LPVOID callback,
                                             LPVOID buffer);
__declspec(dllimport) VOID WINAPI UTUnRegister(HMODULE module);
}

namespace korm::platform {
namespace {

// Longer than the glue that the system builds, so every page it touches is
// covered.
constexpr SIZE_T kThunkGlueSize = 16;

constexpr DWORD kExecutable =
    PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;

bool IsExecutable(const void* address) {
    MEMORY_BASIC_INFORMATION region;
    return VirtualQuery(address, &region, sizeof region) == sizeof region &&
           (region.Protect & kExecutable) != 0;
}

// Wine builds the thunk in heap memory, which does not execute in a program
// marked NX-compatible (as mingw marks every program).
void MakeExecutable(const void* thunk) {
    const void* const last = static_cast<const char*>(thunk) + kThunkGlueSize - 1;
    if (IsExecutable(thunk) && IsExecutable(last)) return;
    DWORD previous = 0;
    VirtualProtect(const_cast<void*>(thunk), kThunkGlueSize, PAGE_EXECUTE_READWRITE, &previous);
}

}  // namespace

// The system keeps the names as given; its prototype merely lacks const.
uint32_t UTRegister(ModuleHandle module, const char* engineName, const char* initName,
                    const char* dispatchName, EngineThunk* thunk, void* callback, void* buffer) {
    if (!::UTRegister(static_cast<HMODULE>(module), const_cast<LPSTR>(engineName),
                      const_cast<LPSTR>(initName), const_cast<LPSTR>(dispatchName),
                      reinterpret_cast<LPVOID*>(thunk), callback, buffer)) {
        return 0;
    }
    MakeExecutable(reinterpret_cast<const void*>(*thunk));
    return 1;
}

void UTUnRegister(ModuleHandle module) {
    ::UTUnRegister(static_cast<HMODULE>(module));
}

// A 16-bit engine opens 8.3 paths only.
bool EngineTakesLongPaths(ModuleHandle /*module*/) { return false; }

}  // namespace korm::platform
