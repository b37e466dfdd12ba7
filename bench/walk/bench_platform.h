// What the benchmark programs need from the system, one file per build:
// the bare platform calls that a walk must make, a window that counts the
// messages it receives, a clock and the peak memory of the process. On the
// host the bare calls are the host layer's own; on Win32 the real API.
#pragma once

#include <cstdint>

#include "kormw32.h"

namespace korm::bench {

#if defined(_WIN32)
inline constexpr char kSeparator = '\\';
#else
inline constexpr char kSeparator = '/';
#endif

// One directory entry as FindFirstFileA delivers it, its last-write time
// already made a local DOS date and time (the library does that per entry).
struct BareEntry {
    uint32_t attributes = 0;
    uint32_t size = 0;
    uint16_t date = 0;
    uint16_t time = 0;
    char name[KORM_PATH_SIZE] = {};
};

using BareSearch = void*;  // nullptr: no search

BareSearch BareFindFirst(const char* pattern, BareEntry& entry);
bool BareFindNext(BareSearch search, BareEntry& entry);
void BareFindClose(BareSearch search);
// The folder's identity, as a walk tells a folder from its ancestors.
void BareIdentify(const char* folder);
void BareSend(uint32_t window, uint32_t message, uintptr_t wParam, const void* record);

// A file read front to back, as the target list is read.
using BareFile = void*;  // nullptr: not open
BareFile BareOpen(const char* path);
int32_t BareRead(BareFile file, void* buffer, uint32_t size);  // 0 at the end, -1 on error
void BareClose(BareFile file);

inline constexpr uint32_t kDirectoryBit = 0x10;

// Connects the library to the engine module beside the program (the host
// stands in for the loader; on Win32 the loader has done it).
bool AttachLibrary();
void DetachLibrary();

// A window that counts the messages it is sent; its handle, or 0.
uint32_t CreateCountingWindow(uint64_t* counter);
void DestroyCountingWindow(uint32_t window);
uint32_t ProgressMessage();  // RegisterWindowMessageA(KORM_BANNER)

uint64_t NowNanoseconds();
uint64_t PeakMemoryBytes();
uint64_t CurrentMemoryBytes();

}  // namespace korm::bench
