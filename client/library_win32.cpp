// KORMW32.DLL loaded at run time, so that a library that cannot connect to
// its engine (missing, refusing, without its routines) is a message and an
// exit status rather than a loader error before main. The exports kormscan
// calls are defined here and forward to the loaded library.
#include <windows.h>

#include <cstdio>

#include "client/console.h"
#include "kormw32.h"

namespace {

HMODULE g_library = nullptr;

struct Exports {
    decltype(&KORM_OpenLib) openLib;
    decltype(&KORM_CloseLib) closeLib;
    decltype(&KORM_GetInfo) getInfo;
    decltype(&KORM_ScanPath) scanPath;
    decltype(&KORM_ScanTarget) scanTarget;
    decltype(&KORM_SetupPath) setupPath;
    decltype(&KORM_SetupTarget) setupTarget;
    decltype(&KORM_AbortScan) abortScan;
    decltype(&KORM_IdentifyFolder) identifyFolder;
    decltype(&KORM_ListFolder) listFolder;
    decltype(&KORM_ReadTargetList) readTargetList;
    decltype(&KORM_SetWalkFilters) setWalkFilters;
    decltype(&KORM_WalkLeavesOut) walkLeavesOut;
};
Exports g_exports = {};

template <class Function>
bool Resolve(Function& function, const char* name) {
    function = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(g_library, name)));
    return function != nullptr;
}

bool ResolveAll() {
    Exports& e = g_exports;
    return Resolve(e.openLib, "KORM_OpenLib") && Resolve(e.closeLib, "KORM_CloseLib") &&
           Resolve(e.getInfo, "KORM_GetInfo") && Resolve(e.scanPath, "KORM_ScanPath") &&
           Resolve(e.scanTarget, "KORM_ScanTarget") && Resolve(e.setupPath, "KORM_SetupPath") &&
           Resolve(e.setupTarget, "KORM_SetupTarget") && Resolve(e.abortScan, "KORM_AbortScan") &&
           Resolve(e.identifyFolder, "KORM_IdentifyFolder") && Resolve(e.listFolder, "KORM_ListFolder") &&
           Resolve(e.readTargetList, "KORM_ReadTargetList") && Resolve(e.setWalkFilters, "KORM_SetWalkFilters") &&
           Resolve(e.walkLeavesOut, "KORM_WalkLeavesOut");
}

}  // namespace

namespace kormscan {

// The library refuses to load when it cannot connect to its engine; any
// other failure is the library's own and is named here.
bool AttachLibrary() {
    g_library = LoadLibraryA("KORMW32.DLL");
    if (g_library == nullptr) {
        const DWORD error = GetLastError();
        if (error != ERROR_DLL_INIT_FAILED) std::fprintf(stderr, "kormscan: KORMW32.DLL did not load (error %lu)\n", error);
        return false;
    }
    if (ResolveAll()) return true;
    std::fputs("kormscan: KORMW32.DLL lacks an export kormscan uses\n", stderr);
    DetachLibrary();
    return false;
}

void DetachLibrary() {
    if (g_library != nullptr) FreeLibrary(g_library);
    g_library = nullptr;
    g_exports = {};
}

}  // namespace kormscan

extern "C" {

uint32_t KORM_API KORM_OpenLib(const KORM_OpenParams* params) { return g_exports.openLib(params); }
uint32_t KORM_API KORM_CloseLib(void) { return g_exports.closeLib(); }
uint32_t KORM_API KORM_GetInfo(KORM_EngineInfo* info) { return g_exports.getInfo(info); }
uint16_t KORM_API KORM_ScanPath(const KORM_ScanRequest* request, uint32_t reserved) {
    return g_exports.scanPath(request, reserved);
}
uint16_t KORM_API KORM_ScanTarget(const KORM_ScanRequest* request, uint32_t reserved) {
    return g_exports.scanTarget(request, reserved);
}
uint16_t KORM_API KORM_SetupPath(const KORM_SetupRequest* request, uint32_t reserved) {
    return g_exports.setupPath(request, reserved);
}
uint16_t KORM_API KORM_SetupTarget(const KORM_SetupRequest* request, uint32_t reserved) {
    return g_exports.setupTarget(request, reserved);
}
uint32_t KORM_API KORM_IdentifyFolder(const char* path, const KORM_FolderIdentity* parent,
                                      KORM_FolderIdentity* identity) {
    return g_exports.identifyFolder(path, parent, identity);
}
uint32_t KORM_API KORM_ListFolder(const char* folder, const char* pattern, KORM_FolderEntryProc proc, void* context) {
    return g_exports.listFolder(folder, pattern, proc, context);
}
uint32_t KORM_API KORM_ReadTargetList(const char* list, KORM_TargetEntryProc proc, void* context) {
    return g_exports.readTargetList(list, proc, context);
}
uint32_t KORM_API KORM_SetWalkFilters(const KORM_WalkFilter* filters, uint32_t count) {
    return g_exports.setWalkFilters(filters, count);
}
uint32_t KORM_API KORM_WalkLeavesOut(const char* path, uint32_t folder) { return g_exports.walkLeavesOut(path, folder); }
// Ctrl-C may come before the library is loaded or after it is gone.
void KORM_API KORM_AbortScan(void) {
    if (g_exports.abortScan != nullptr) g_exports.abortScan();
}

}  // extern "C"
