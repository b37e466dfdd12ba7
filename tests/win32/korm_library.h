// KORMW32.DLL as a client sees it: loaded by the Windows loader with
// LoadLibraryA, so DllMain runs, and its exports resolved by their plain
// names with GetProcAddress.
#pragma once

#include <windows.h>

#include <utility>

#include "kormw32.h"

// Holds one reference to the loaded DLL and a table of typed pointers into it, so that a test
// calls the exports through -> or *. The constructor loads the module and fills the table; Unload,
// or the destructor, gives the reference back and clears the table. After a failed load module()
// is null and so is each pointer, so check module() before the first call.
struct KormExports {
    decltype(&KORM_ScanPath) ScanPath = nullptr;
    decltype(&KORM_ScanTarget) ScanTarget = nullptr;
    decltype(&KORM_SetupPath) SetupPath = nullptr;
    decltype(&KORM_SetupTarget) SetupTarget = nullptr;
    decltype(&KORM_AbortScan) AbortScan = nullptr;
    decltype(&KORM_AbortSetup) AbortSetup = nullptr;
    decltype(&KORM_ScanFile) ScanFile = nullptr;
    decltype(&KORM_IsExecFile) IsExecFile = nullptr;
    decltype(&KORM_OpenChecksumFile) OpenChecksumFile = nullptr;
    decltype(&KORM_ScanMemory) ScanMemory = nullptr;
};

class KormLibrary {
public:
    static constexpr char kFileName[] = "KORMW32.DLL";

    KormLibrary() : module_(LoadLibraryA(kFileName)) {
        if (module_ == nullptr) {
            return;
        }
        Bind(exports_.ScanPath, "KORM_ScanPath");
        Bind(exports_.ScanTarget, "KORM_ScanTarget");
        Bind(exports_.SetupPath, "KORM_SetupPath");
        Bind(exports_.SetupTarget, "KORM_SetupTarget");
        Bind(exports_.AbortScan, "KORM_AbortScan");
        Bind(exports_.AbortSetup, "KORM_AbortSetup");
        Bind(exports_.ScanFile, "KORM_ScanFile");
        Bind(exports_.IsExecFile, "KORM_IsExecFile");
        Bind(exports_.OpenChecksumFile, "KORM_OpenChecksumFile");
        Bind(exports_.ScanMemory, "KORM_ScanMemory");
    }
    ~KormLibrary() { Unload(); }
    // A copy would hold the same handle and call FreeLibrary a second time for one LoadLibraryA.
    KormLibrary(const KormLibrary&) = delete;
    KormLibrary& operator=(const KormLibrary&) = delete;

    HMODULE module() const { return module_; }
    const KormExports& operator*() const { return exports_; }
    const KormExports* operator->() const { return &exports_; }

    void Unload() {
        if (module_ != nullptr) {
            // The handle is cleared as it is freed, so a second Unload, or the destructor after
            // one, frees nothing.
            FreeLibrary(std::exchange(module_, nullptr));
        }
        exports_ = {};
    }

private:
    template <typename Routine>
    void Bind(Routine& routine, const char* name) {
        // A name the DLL does not export leaves the pointer null, with no error reported here.
        routine = reinterpret_cast<Routine>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
    }

    HMODULE module_;
    KormExports exports_;
};
