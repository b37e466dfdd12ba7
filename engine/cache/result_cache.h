// The engine's persistent cache of complete, clean results. A file is
// served from it only when its identity, size, modification and change
// times and the engine's key (backend, signatures, every setting that can
// change a verdict) all match a file that was scanned whole and found
// clean. Nothing else is ever kept: no finding, no error, no file that a
// limit kept from being read whole, no file of a file system whose change
// times are not trusted, no file changed too shortly before its read for
// a later change to move its change time.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/cache/cache_store.h"
#include "engine/cache/cache_table.h"
#include "engine/cache/file_state.h"

namespace korm::cache {

inline constexpr uint64_t kDefaultSize = uint64_t{16} << 20;
inline constexpr uint64_t kLargestSize = uint64_t{1} << 30;

// The settings of the cache, from the settings file and the environment.
struct CacheSettings {
    bool on = true;
    std::string folder;  // empty: DefaultFolder()
    uint64_t size = kDefaultSize;  // bytes of the cache file at most
    bool trustNetwork = false;     // keep files of network file systems too
    bool trustFuse = false;        // and of user-space ones
};

// What a file's first bytes told the engine's kind request (the module
// decides the bits), kept with its clean result so that a rescan asks
// nothing of a served file but its state. kHeadUnknown: not kept.
using Head = uint8_t;
inline constexpr Head kHeadUnknown = 0;

struct CacheFacts {
    Usable usable = Usable::Off;
    bool setAside = false;
    std::string folder;
    uint64_t records = 0;     // clean results: the record that this engine's signatures loaded is none
    uint64_t limit = 0;
    uint64_t fileBytes = 0;
    uint64_t served = 0;      // since the open
    uint64_t remembered = 0;  // since the open
};

class ResultCache {
public:
    using EngineKey = uint8_t[32];

    // engineKey null: the backend's verdicts cannot be keyed and are not kept.
    void Open(const CacheSettings& settings, const EngineKey* engineKey);
    // Writes what is new and forgets the cache.
    void Close();

    // False when nothing is kept or served: no need to look at a file.
    bool Active();
    // True when a complete, clean result of this file in this state is kept.
    bool Serves(const FileState& state);
    // What the file's first bytes told, where it was kept with a clean
    // result of the file in this state.
    bool HeadOf(const FileState& state, Head& head);
    // What the calling thread's last kind request read of a file's first
    // bytes: kept with the file's clean result if the scan that follows
    // finds the file in this very state.
    static void NoteHead(const ReadState& read, Head head);
    // Keeps a clean result of a file read whole; began: when its read began.
    void Remember(const ReadState& read, int64_t began);
    // Whether signatures of this very engine key were loaded and compiled
    // before, and how many there were: the load can then wait for the first
    // file the cache does not serve, since the same bytes load the same way.
    bool LoadedBefore(uint32_t& signatures);
    // Keeps that they loaded.
    void RememberLoad(uint32_t signatures);

    CacheFacts Facts();

private:
    bool Trusted(const FileState& state) const;
    bool KeyOf(const FileState& state, uint8_t (&key)[kKeySize]) const;
    Record* FindLocked(const FileState& state, bool withHead);
    bool LoadKeyOf(uint8_t (&prefix)[kKeySize]) const;
    void SeenLocked(Record& record);
    void WriteLocked();

    std::mutex lock_;
    Usable usable_ = Usable::Off;
    bool setAside_ = false;
    CacheSettings settings_;
    std::string folder_;
    std::unique_ptr<Store> store_;
    EngineKey engine_ = {};
    Table table_;
    std::vector<Record> added_;
    std::size_t limit_ = 0;
    bool loadKept_ = false;  // the table holds that this engine's signatures loaded
    bool dirty_ = false;
    uint64_t served_ = 0;
    uint64_t remembered_ = 0;
};

// The time a file's change must lie before its read began to be kept: a
// change after the read then gets another change time even where the
// file system's clock moves in ticks (whole seconds where it keeps no
// fraction).
int64_t SettleTime(int64_t changed);

}  // namespace korm::cache
