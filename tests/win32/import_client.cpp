// Links against libkormw32.dll.a, so the loader binds every call below by
// the decorated name the import library maps to the DLL's plain one.
#include <cstring>

#include "kormw32.h"

int main() {
    KORM_AbortScan();
    KORM_ScanRequest request = {};
    static constexpr char kMissing[] = "Z:\\no such folder\\";
    static_assert(sizeof kMissing <= sizeof request.path);
    std::memcpy(request.path, kMissing, sizeof kMissing);
    // A missing folder is never clean: the walk says it was not scanned.
    const bool scanned = KORM_ScanPath(&request, 0) == KORM_VERDICT_NOT_SCANNED;
    return KORM_ScanMemory(nullptr, nullptr, nullptr) == 3 && scanned ? 0 : 1;
}
