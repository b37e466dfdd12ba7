// Patterns that leave paths out of the walks: POSIX extended regular
// expressions matched anywhere in a file's or a folder's full path, set for
// the whole process by KORM_SetWalkFilters. A folder left out is not walked
// at all; a file left out is never handed to the engine.
#pragma once

#include <memory>
#include <regex>
#include <vector>

#include "kormw32.h"

namespace korm::walker {

class WalkFilters {
public:
    // False when the filter's kind is unknown or its pattern does not compile.
    bool Add(const KORM_WalkFilter& filter);

    bool LeavesOutFile(const char* path) const { return LeavesOut(files_, path); }
    bool LeavesOutFolder(const char* path) const { return LeavesOut(folders_, path); }

private:
    struct Set {
        std::vector<std::regex> exclude;
        std::vector<std::regex> include;  // none: every path is included
    };
    static bool LeavesOut(const Set& set, const char* path);

    Set files_;
    Set folders_;
};

// The filters of the process as they are now; a batch holds its snapshot
// from start to end, so a change reaches only the batches after it.
std::shared_ptr<const WalkFilters> CurrentWalkFilters();

}  // namespace korm::walker
