// The list operations: one path walk per target list entry, every entry
// with the caller's checksum file name, options and window.
#pragma once

#include "walker/target_list.h"
#include "walker/walk.h"

namespace korm::walker {

template <class Policy>
uint16_t RunTargetBatch(const typename Policy::Request& caller) {
    constexpr uint16_t unopened = Policy::kListUnopened;
    const OutermostBatch batch;
    // The list's own path goes to the file system unchanged; one that is not
    // terminated in its field names nothing.
    if (bridge::BoundedLength(caller.path, kPathSize) == kPathSize) return unopened;
    TargetList list(caller.path);
    if (!list.IsOpen()) return unopened;
    const auto state = NewWalkState<Policy>();
    if (state == nullptr) return Policy::kNotScanned;

    typename Policy::Request line{};
    CopySharedFields(line, caller);
    uint16_t verdict = kVerdictClean;
    const auto filters = CurrentWalkFilters();
    const auto notScanned = [&](uint16_t reason, const char* path, std::size_t length) {
        verdict = Policy::FoldVerdict(verdict, Policy::kNotScanned);
        ReportSkipped(line.options, line.window, reason, path, length);
    };
    bool named = false;
    // Each entry is read into the line request's own path field; a line
    // too long for it names nothing that may be walked.
    while (list.Next(line.path) && !AbortRequested()) {
        named = true;
        if (list.TooLong()) {
            notScanned(KORM_SKIPPED_ENTRY_LONG, line.path, list.LineLength());
            continue;
        }
        verdict = Policy::FoldVerdict(verdict, DirectoryWalk<Policy>(line, *filters, *state).Run());
    }
    // A list read only in part, or one that names nothing, was not scanned.
    if (list.Failed()) {
        notScanned(KORM_SKIPPED_LIST_UNREAD, caller.path, std::strlen(caller.path));
    } else if (!named && !AbortRequested()) {
        notScanned(KORM_SKIPPED_LIST_EMPTY, caller.path, std::strlen(caller.path));
    }
    return verdict;
}

}  // namespace korm::walker
