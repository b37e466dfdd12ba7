// The folders one path walk has walked, by identity, kept while it follows
// links: links that fan out and join again reach one folder by many paths
// (a chain of n folders that each hold two links to the next, by 2^n), and
// it is walked by the first of them only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/platform.h"

namespace korm::walker {

class WalkedFolders {
public:
    // Whether the folder is still to be walked: true the first time, and
    // for a folder whose identity is unknown or that cannot be recorded
    // (no memory), which is walked again rather than passed over.
    bool FirstVisit(const platform::FolderIdentity& identity);

private:
    struct Slot {
        uint64_t volume = 0;
        uint64_t index = 0;
        bool used = false;
    };
    static constexpr std::size_t kFirstCapacity = 64;  // a power of two

    bool Grow();
    Slot* Find(uint64_t volume, uint64_t index) const;

    std::unique_ptr<Slot[]> slots_;
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;
};

}  // namespace korm::walker
