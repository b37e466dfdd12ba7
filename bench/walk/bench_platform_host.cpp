// The host build: the bare calls go to the host layer that the library
// itself uses, so both sides of a comparison pay the same system costs.
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "bench_platform.h"
#include "platform/platform.h"

namespace korm::bench {
namespace {

// Makes the two time conversions for each entry found, because the library pays for them too. If
// either fails, date and time are both set to 0, so that no value of an earlier entry remains when
// the caller reuses its BareEntry.
void Convert(const platform::FoundEntry& found, BareEntry& entry) {
    entry.attributes = found.attributes;
    entry.size = found.sizeLow;
    platform::FileTime local{};
    if (!platform::ToLocalFileTime(found.lastWrite, local) ||
        !platform::ToDosDateTime(local, entry.date, entry.time)) {
        entry.date = 0;
        entry.time = 0;
    }
    std::memcpy(entry.name, found.name, std::strlen(found.name) + 1);
}

// Runs for each message the counting window gets; context is the counter pointer given to
// CreateCountingWindow, so that counter has to outlive the window.
intptr_t Count(uint32_t /*window*/, uint32_t /*message*/, uintptr_t /*wParam*/, intptr_t /*lParam*/,
               void* context) {
    ++*static_cast<uint64_t*>(context);
    return 0;
}

// Only the address matters here: AttachLibrary and DetachLibrary pass the same one as the module
// handle.
int g_module = 0;

}  // namespace

BareSearch BareFindFirst(const char* pattern, BareEntry& entry) {
    platform::FoundEntry found;
    const platform::SearchHandle search = platform::BeginFind(pattern, found);
    // found is converted only after a successful search; on failure entry keeps what it held.
    if (search != nullptr) Convert(found, entry);
    return search;
}

bool BareFindNext(BareSearch search, BareEntry& entry) {
    platform::FoundEntry found;
    if (!platform::ContinueFind(search, found)) return false;
    Convert(found, entry);
    return true;
}

// search may be null, because the bare walk closes its searches without testing them.
void BareFindClose(BareSearch search) {
    platform::EndFind(search);
}

// The identity is not handed back, so the bare walk pays for the call but does not act on it.
void BareIdentify(const char* folder) { platform::IdentifyFolder(folder, nullptr); }

void BareSend(uint32_t window, uint32_t message, uintptr_t wParam, const void* record) {
    platform::SendMessageTo(window, message, wParam, reinterpret_cast<intptr_t>(record));
}

BareFile BareOpen(const char* path) {
    return platform::OpenForReading(path);
}

int32_t BareRead(BareFile file, void* buffer, uint32_t size) {
    return platform::ReadBytes(file, buffer, size);
}

void BareClose(BareFile file) {
    platform::CloseFile(file);
}

bool AttachLibrary() {
    return KORM_HostEntry(&g_module, 1, nullptr) == 1;
}

void DetachLibrary() {
    KORM_HostEntry(&g_module, 0, nullptr);
}

uint32_t CreateCountingWindow(uint64_t* counter) {
    return KORM_HostCreateWindow(&Count, counter);
}

void DestroyCountingWindow(uint32_t window) {
    KORM_HostDestroyWindow(window);
}

uint32_t ProgressMessage() {
    return KORM_HostRegisterWindowMessage(KORM_BANNER);
}

// The monotonic clock does not jump when the system time is set, so differences between two
// readings are usable as durations; a single reading has no meaning as a date. 2 s and 500 ns give
// 2,000,000,500.
uint64_t NowNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

// A high-water mark for the whole process: it never falls, even after memory is given back.
uint64_t PeakMemoryBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<uint64_t>(usage.ru_maxrss) * 1024u;  // Linux gives KiB
}

uint64_t CurrentMemoryBytes() {
    // Second field of statm: resident pages.
    std::FILE* const statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return 0;
    unsigned long size = 0;
    unsigned long resident = 0;
    const int got = std::fscanf(statm, "%lu %lu", &size, &resident);
    std::fclose(statm);
    // Pages are counted as 4096 bytes: 250 resident pages give 1,024,000. If the two fields cannot
    // be read the result is 0.
    return got == 2 ? static_cast<uint64_t>(resident) * 4096u : 0;
}

}  // namespace korm::bench
