// The cache file in its folder: found, checked, read, and replaced whole.
// The folder must be the user's own and writable by no one else; the file
// is made with mode 0600, never written through a link, and replaced by a
// rename under the folder's lock, so writers in several processes take
// turns and each merges what the others wrote. A file that is damaged, a
// link, not a plain file or writable by others is set aside (renamed to
// clean.cache.damaged) and the cache starts anew; one owned by another
// user is left alone and not used.
// What a found file means is decided once (cache_store.cpp); each build
// gives the steps: cache_store_posix.cpp, cache_store_win32.cpp.
#pragma once

#include <cstdint>
#include <string>

#include "engine/cache/cache_table.h"

namespace korm::cache {

inline constexpr char kCacheFileName[] = "clean.cache";
inline constexpr char kSetAsideName[] = "clean.cache.damaged";

// Why a cache is not used, or that it is: KORMX_CACHE_* in kormw32_reports.h.
enum class Usable : uint8_t {
    Yes = 1,
    Off = 2,        // turned off by a setting or an option
    NoFolder = 3,   // no folder: it cannot be made, or none is known
    Foreign = 4,    // the folder or the file belongs to another user, or others may write it
    NotBuilt = 5,   // this build keeps no cache
    Uncacheable = 6 // the backend's verdicts cannot be keyed (a daemon that tells too little)
};

// Where the cache lives unless a setting or an option says: host
// $XDG_CACHE_HOME/kormw32 ($HOME/.cache/kormw32; root: /var/cache/kormw32),
// Windows %LOCALAPPDATA%\KORMW32. Empty when none is known.
std::string DefaultFolder();

class Store {
public:
    Store() = default;
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Opens the folder, making it (mode 0700) when it is missing.
    Usable Open(const std::string& folder);
    // Reads the file into table: false when the file belongs to another user
    // (the cache is then not used). setAside tells that a damaged file was
    // set aside and the table starts empty.
    bool Read(Table& table, bool& setAside);
    // Under the folder's lock: merges what the file holds now into table,
    // keeps the limit most recently seen and replaces the file. False when
    // anything failed; the file on disk is then left as it was.
    bool Write(Table& table, std::size_t limit);
    // The bytes of the cache file now, 0 when there is none.
    uint64_t FileBytes() const;

private:
    // Missing: no file; Unreadable: it could not be looked at now (no
    // descriptor left, shared away); nothing is decided.
    enum class Found { Missing, Read, Damaged, Foreign, Unreadable };

    // The folder's lock, held while it lives.
    class Lock {
    public:
        explicit Lock(const Store& store);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;
        bool Held() const { return handle_ != -1; }

    private:
        long handle_ = -1;
    };

    // The steps of each build.
    Found ReadFile(Table& table) const;
    bool SetAside() const;
    // A new file made exclusively under a random name, written whole and
    // moved over the cache's name; false, and nothing left, when anything failed.
    bool Replace(const std::string& bytes) const;

    long handle_ = -1;  // the folder, opened once: every later step is relative to it
    std::string folder_;  // where the system's calls take paths (Windows), the path of that folder
};

}  // namespace korm::cache
