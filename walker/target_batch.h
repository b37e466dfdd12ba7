// The list operations: one path walk per target list entry, every entry
// with the caller's checksum file name, options and window.
#pragma once

#include "walker/target_list.h"
#include "walker/walk.h"

namespace korm::walker {

template <class Policy>
uint16_t RunTargetBatch(const typename Policy::Request& caller) {
    constexpr uint16_t unopened = Policy::kListUnopened;
    ClearAbort();
    // The list's own path goes to the file system unchanged; one that is not
    // terminated in its field names nothing.
    if (bridge::BoundedLength(caller.path, kPathSize) == kPathSize) return unopened;
    TargetList list(caller.path);
    if (!list.IsOpen()) return unopened;

    typename Policy::Request line{};
    CopySharedFields(line, caller);
    uint16_t verdict = kVerdictClean;
    const auto filters = CurrentWalkFilters();
    // Each entry is read into the line request's own path field.
    while (list.Next(line.path) && !AbortRequested()) {
        verdict = Policy::FoldVerdict(verdict, DirectoryWalk<Policy>(line, *filters).Run());
    }
    return verdict;
}

}  // namespace korm::walker
