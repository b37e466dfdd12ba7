// Loads KORMW32.DLL the way a client does and exits with 0 when it loaded,
// or with the loader's error code when it did not. With a number N, loads
// and unloads it N times and writes what the process holds before and
// after: the lowest free thread-local storage slot, the value of a new
// handle (the lowest free one) and the committed private memory.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace {

struct Held {
    DWORD slot;
    unsigned long handle;
    unsigned long long committed;
};

Held Measure() {
    Held held{};
    held.slot = TlsAlloc();
    TlsFree(held.slot);
    const HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    held.handle = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(event));
    CloseHandle(event);
    MEMORY_BASIC_INFORMATION region;
    for (const char* at = nullptr; VirtualQuery(at, &region, sizeof region) == sizeof region;
         at = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) held.committed += region.RegionSize;
    }
    return held;
}

DWORD LoadOnce() {
    const HMODULE library = LoadLibraryA("KORMW32.DLL");
    if (library == nullptr) {
        const DWORD error = GetLastError();
        return error != 0 ? error : ~0u;
    }
    FreeLibrary(library);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return static_cast<int>(LoadOnce());
    const long cycles = std::strtol(argv[1], nullptr, 10);
    // The first cycle loads what stays for the process's life (the system's own modules).
    if (const DWORD error = LoadOnce()) return static_cast<int>(error);
    const Held before = Measure();
    for (long cycle = 0; cycle < cycles; ++cycle) {
        if (const DWORD error = LoadOnce()) {
            std::printf("cycle %ld failed: %lu\n", cycle, error);
            return static_cast<int>(error);
        }
    }
    const Held after = Measure();
    std::printf("slot %lu %lu\nhandle %lu %lu\ncommitted %llu %llu\n", before.slot, after.slot, before.handle,
                after.handle, before.committed, after.committed);
    return 0;
}
