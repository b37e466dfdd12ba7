// Everything the engine keeps between requests, and the requests that read
// and change it. The dispatch routine serves requests under the engine's
// lock; with a concurrent backend, the reads of a file's content for a scan
// or a setup run outside it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "engine/backends/backend.h"

#include "engine/cache/result_cache.h"
#include "engine/checksums/checksum_file.h"
#include "engine/backends/demo/signatures.h"
#include "kormw32_engine.h"

namespace korm::engine {

// What the last open read and chose, for KORMX_EngineDetails.
struct OpenDetails {
    uint8_t chosenBy = KORMX_CHOSEN_DEFAULT;
    uint8_t installedResult = 0;  // KORMX_OPEN_* of ClamAV's installed database; 0: not tried
    uint32_t settingsLine = 0;
    std::string settingsFile;
    std::string source;
    std::string words;
};

// Reads of a file's content outside the engine's lock, and the open and
// close of the library, which wait until no such read runs and let no
// request start meanwhile: a scan never reads with a backend or signatures
// half made. Every call is made with the engine's lock held.
class EngineTraffic {
public:
    template <class Read>
    auto Unlocked(std::unique_lock<std::mutex>& lock, bool unlock, Read read) {
        if (!unlock) return read();
        ++reading_;
        lock.unlock();
        auto result = read();
        lock.lock();
        if (--reading_ == 0) changed_.notify_all();
        return result;
    }
    // Before a request: an open or close under way ends first.
    void AwaitChange(std::unique_lock<std::mutex>& lock) {
        changed_.wait(lock, [this] { return !changing_; });
    }
    // An open or close, made once the reads under way have ended.
    template <class Make>
    uint32_t Change(std::unique_lock<std::mutex>& lock, Make change) {
        changing_ = true;
        changed_.wait(lock, [this] { return reading_ == 0; });
        const uint32_t result = change();
        changing_ = false;
        changed_.notify_all();
        return result;
    }

private:
    std::condition_variable changed_;
    uint32_t reading_ = 0;
    bool changing_ = false;
};

struct EngineState {
    demo::SignatureList signatures;
    ChecksumFiles checksums;
    std::shared_ptr<Backend> backend;  // never null once the module is started
    EngineTraffic traffic;
    uint8_t failedSetting = KORMX_SETTING_NONE;
    OpenDetails details;
    // What the last open's settings name for the boot sector and memory scans.
    std::string bootSources[KORMX_DRIVES];
    std::string memoryImage;
    // Clean results of earlier scans, from the last open on.
    cache::ResultCache cache;
    // A file larger than a size limit is never scanned whole: never kept.
    uint64_t largestKept = UINT64_MAX;
};

EngineState& State();
// Back to the built-in signatures on the demo backend.
void ResetBackend();

uint32_t OpenLibrary(KORM_OpenBlock& block);
uint32_t CloseLibrary();
uint32_t FirstVirus(KORM_FirstVirusBlock& block);
uint32_t NextVirus(KORM_VirusEntry& entry);
// Called with the engine's lock held; they may let go of it while they read.
uint32_t ScanFile(KORM_ScanFileBlock& block, std::unique_lock<std::mutex>& lock);
uint32_t SetupFile(KORM_SetupFileBlock& block, std::unique_lock<std::mutex>& lock);
uint32_t ChecksumChange(KORM_ChecksumChangeBlock& block);
uint32_t AfterFork(const KORM_AfterForkBlock& block);
uint32_t GetInfo(void* info);
// Not supported (0) where the settings name no source for it.
uint32_t ScanBoot(KORM_BootBlock& block);
uint32_t ScanRam(KORM_RamBlock& block);

// A path field that holds its terminator; anything else is no path.
bool IsTerminated(const char* field, std::size_t size);

}  // namespace korm::engine
