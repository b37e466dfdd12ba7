// The system's own Universal Thunk, for a genuine 16-bit engine. kernel32
// exports it on Win32s, Windows 9x and Wine; no header declares it.
#include "platform/platform.h"
#include "platform/win32/windows_api.h"

extern "C" {
__declspec(dllimport) BOOL WINAPI UTRegister(HMODULE module, LPSTR engineName, LPSTR initName,
                                             LPSTR dispatchName, LPVOID* thunk, LPVOID callback,
                                             LPVOID buffer);
__declspec(dllimport) VOID WINAPI UTUnRegister(HMODULE module);
}

namespace korm::platform {

// The system keeps the names as given; its prototype merely lacks const.
uint32_t UTRegister(ModuleHandle module, const char* engineName, const char* initName,
                    const char* dispatchName, EngineThunk* thunk, void* callback, void* buffer) {
    return ::UTRegister(static_cast<HMODULE>(module), const_cast<LPSTR>(engineName),
                        const_cast<LPSTR>(initName), const_cast<LPSTR>(dispatchName),
                        reinterpret_cast<LPVOID*>(thunk), callback, buffer)
               ? 1
               : 0;
}

void UTUnRegister(ModuleHandle module) {
    ::UTUnRegister(static_cast<HMODULE>(module));
}

}  // namespace korm::platform
