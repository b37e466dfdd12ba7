// The Win32 build: the bare calls are the real API the library passes to.
#include <windows.h>
#include <psapi.h>

#include <cstring>

#include "bench_platform.h"

namespace korm::bench {
namespace {

void Convert(const WIN32_FIND_DATAA& found, BareEntry& entry) {
    entry.attributes = found.dwFileAttributes;
    entry.size = found.nFileSizeLow;
    FILETIME local{};
    WORD date = 0;
    WORD time = 0;
    // DOS dates begin in 1980, so an earlier write time does not convert. Both fields then become
    // 0 instead of one of them keeping a half-made value.
    if (!FileTimeToLocalFileTime(&found.ftLastWriteTime, &local) ||
        !FileTimeToDosDateTime(&local, &date, &time)) {
        date = 0;
        time = 0;
    }
    entry.date = date;
    entry.time = time;
    std::memcpy(entry.name, found.cFileName, std::strlen(found.cFileName) + 1);
}

constexpr char kClassName[] = "KormBenchCounter";

// Window procedure of the counting window. Everything it does not count must reach DefWindowProcA,
// whose answers to the creation messages let CreateWindowExA succeed.
LRESULT CALLBACK Count(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // RegisterWindowMessageA hands out numbers from 0xC000 up, so this counts registered messages
    // and leaves the system's own ones out.
    if (message >= 0xC000) {
        auto* const counter = reinterpret_cast<uint64_t*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        // The user data is null until CreateCountingWindow has stored the counter, which happens
        // after the window exists.
        if (counter != nullptr) ++*counter;
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

BareSearch BareFindFirst(const char* pattern, BareEntry& entry) {
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA(pattern, &found);
    // Win32 reports failure as INVALID_HANDLE_VALUE, which is not null; it is turned into the
    // nullptr that callers test for.
    if (search == INVALID_HANDLE_VALUE) return nullptr;
    Convert(found, entry);
    return search;
}

bool BareFindNext(BareSearch search, BareEntry& entry) {
    WIN32_FIND_DATAA found;
    if (!FindNextFileA(static_cast<HANDLE>(search), &found)) return false;
    Convert(found, entry);
    return true;
}

void BareFindClose(BareSearch search) {
    // Callers pass on the result of a failed search untested, so null has to be accepted.
    if (search != nullptr) FindClose(static_cast<HANDLE>(search));
}

void BareIdentify(const char* folder) {
    // CreateFileA opens a folder only with FILE_FLAG_BACKUP_SEMANTICS. An access of 0 is enough to
    // query its information, and the full sharing keeps this handle from blocking others.
    const HANDLE opened = CreateFileA(folder, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return;
    BY_HANDLE_FILE_INFORMATION information;
    GetFileInformationByHandle(opened, &information);
    CloseHandle(opened);
}

void BareSend(uint32_t window, uint32_t message, uintptr_t wParam, const void* record) {
    // SendMessageA returns only after the window procedure has handled the message, so the caller
    // may reuse record at once.
    SendMessageA(reinterpret_cast<HWND>(static_cast<uintptr_t>(window)), message, wParam,
                 reinterpret_cast<LPARAM>(record));
}

BareFile BareOpen(const char* path) {
    const HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return file == INVALID_HANDLE_VALUE ? nullptr : file;
}

int32_t BareRead(BareFile file, void* buffer, uint32_t size) {
    DWORD got = 0;
    if (!ReadFile(static_cast<HANDLE>(file), buffer, size, &got, nullptr)) return -1;
    return static_cast<int32_t>(got);
}

void BareClose(BareFile file) {
    if (file != nullptr) CloseHandle(static_cast<HANDLE>(file));
}

bool AttachLibrary() {
    // The loader has already connected the library, so there is nothing to do or to undo.
    return true;
}

void DetachLibrary() {}

uint32_t CreateCountingWindow(uint64_t* counter) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = &Count;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = kClassName;
    // The result is not tested: on a second call the class already exists, and the window is then
    // made from that one.
    RegisterClassA(&windowClass);
    // HWND_MESSAGE makes a message-only window: it is never shown and gets no broadcasts, so only
    // messages sent to its handle are counted.
    const HWND window = CreateWindowExA(0, kClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                        windowClass.hInstance, nullptr);
    if (window == nullptr) return 0;
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(counter));
    // Window handles have 32 significant bits even in 64-bit processes, so the handle survives the
    // narrowing and can be widened again in BareSend.
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window));
}

void DestroyCountingWindow(uint32_t window) {
    DestroyWindow(reinterpret_cast<HWND>(static_cast<uintptr_t>(window)));
}

uint32_t ProgressMessage() {
    return RegisterWindowMessageA(KORM_BANNER);
}

uint64_t NowNanoseconds() {
    LARGE_INTEGER frequency;
    LARGE_INTEGER now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    const uint64_t ticks = static_cast<uint64_t>(now.QuadPart);
    const uint64_t perSecond = static_cast<uint64_t>(frequency.QuadPart);
    // Whole seconds and the remainder are scaled apart, because ticks * 1000000000 would overflow
    // 64 bits after about half an hour at 10 MHz. At that rate 25,000,003 ticks give 2,000,000,000
    // + 500,000,300 ns.
    return ticks / perSecond * 1000000000u + ticks % perSecond * 1000000000u / perSecond;
}

uint64_t PeakMemoryBytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return counters.PeakWorkingSetSize;
}

uint64_t CurrentMemoryBytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return counters.WorkingSetSize;
}

}  // namespace korm::bench
