// KORM_SetWalkFilters and KORM_WalkLeavesOut.
#include "walker/walk_filters.h"

#include <mutex>

namespace korm::walker {
namespace {

std::mutex g_lock;  // the current filters
std::shared_ptr<const WalkFilters> g_current = std::make_shared<const WalkFilters>();

bool Matches(const std::vector<std::regex>& patterns, const char* path) {
    for (const std::regex& pattern : patterns) {
        if (std::regex_search(path, pattern)) return true;
    }
    return false;
}

}  // namespace

bool WalkFilters::Add(const KORM_WalkFilter& filter) {
    const bool folder = filter.kind == KORM_FILTER_EXCLUDE_FOLDER || filter.kind == KORM_FILTER_INCLUDE_FOLDER;
    const bool include = filter.kind == KORM_FILTER_INCLUDE_FILE || filter.kind == KORM_FILTER_INCLUDE_FOLDER;
    if (filter.pattern == nullptr || filter.kind < KORM_FILTER_EXCLUDE_FILE || filter.kind > KORM_FILTER_INCLUDE_FOLDER) {
        return false;
    }
    Set& set = folder ? folders_ : files_;
    try {
        (include ? set.include : set.exclude)
            .emplace_back(filter.pattern, std::regex::extended | std::regex::nosubs | std::regex_constants::__polynomial);
    } catch (const std::exception&) {  // a pattern that does not compile, or no memory
        return false;
    }
    return true;
}

bool WalkFilters::LeavesOut(const Set& set, const char* path) {
    if (set.exclude.empty() && set.include.empty()) return false;
    try {
        return Matches(set.exclude, path) || (!set.include.empty() && !Matches(set.include, path));
    } catch (const std::exception&) {  // a match too complex to finish: walked, never left out unseen
        return false;
    }
}

std::shared_ptr<const WalkFilters> CurrentWalkFilters() {
    const std::lock_guard lock(g_lock);
    return g_current;
}

}  // namespace korm::walker

extern "C" uint32_t KORM_API KORM_SetWalkFilters(const KORM_WalkFilter* filters, uint32_t count) {
    using namespace korm::walker;
    if (filters == nullptr && count != 0) return 1;
    std::shared_ptr<WalkFilters> made;
    try {
        made = std::make_shared<WalkFilters>();
    } catch (const std::exception&) {
        return 1;
    }
    for (uint32_t at = 0; at < count; ++at) {
        if (!made->Add(filters[at])) return at + 1;
    }
    const std::lock_guard lock(g_lock);
    g_current = std::move(made);
    return 0;
}

extern "C" uint32_t KORM_API KORM_WalkLeavesOut(const char* path, uint32_t folder) {
    if (path == nullptr) return 0;
    const auto filters = korm::walker::CurrentWalkFilters();
    return (folder != 0 ? filters->LeavesOutFolder(path) : filters->LeavesOutFile(path)) ? 1 : 0;
}
