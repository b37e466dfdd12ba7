// What the cache file found in its folder means, in every build.
#include "engine/cache/cache_store.h"

namespace korm::cache {

bool Store::Read(Table& table, bool& setAside) {
    setAside = false;
    switch (ReadFile(table)) {
        case Found::Foreign:
        case Found::Unreadable: return false;
        case Found::Damaged:
            setAside = SetAside();
            // Drops whatever a failed parse may have left in it.
            table = Table{};
            return true;
        default: return true;
    }
}

bool Store::Write(Table& table, std::size_t limit) {
    // Held from the read to the replace: otherwise records another process wrote in between would
    // be lost.
    const Lock lock(*this);
    if (!lock.Held()) return false;
    Table disk;
    switch (ReadFile(disk)) {
        case Found::Foreign:
        case Found::Unreadable: return false;
        // A failure here does not stop the write: Replace still tries to move the new file over
        // the name.
        case Found::Damaged: SetAside(); break;
        case Found::Read: table.Merge(disk.Records()); break;
        case Found::Missing: break;
    }
    // Only after the merge, so the limit covers both sides' records together.
    table.Trim(limit);
    return Replace(table.Serialize());
}

}  // namespace korm::cache
