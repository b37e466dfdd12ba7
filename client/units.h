// How a scan is split for several batches at once: the top of each folder
// tree is expanded breadth first into folders scanned flat, and what lies
// below them stays whole, one batch per folder; a scan's heaviest flat
// folders go file by file. The rules are the library walk's own, so the
// batches together reach exactly the files that one walk reaches.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/options.h"

namespace kormscan {

struct Unit {
    Target target;           // a folder, a file, a pattern or a list
    bool namedFile = false;  // a file named on the command line
    bool recurse = false;    // the whole tree below target, or its folder only
    uint64_t weight = 0;     // what the batch is thought to cost: larger first
    bool filesNamed = false; // a folder scanned flat whose files can go one by one
    uint64_t fileSize = 0;   // a file of a folder split file by file: its size, plus 1
    // Where one walk of the targets meets the unit's files: units compare
    // as these numbers do, a folder's files before its subfolders.
    std::vector<uint32_t> place;
};

// Whether a's files come before b's in one walk of every target.
inline bool WalkedBefore(const Unit& a, const Unit& b) { return a.place < b.place; }

// The units of every target given (checked beforehand) in the order they
// are handed out: largest first. wanted: how many units are enough to keep
// the batches busy; a tree walked with links followed is expanded to its
// last folder, since a loop is only seen from the top of the walk.
struct Given {
    Target target;
    bool namedFile = false;
    bool folder = false;  // a folder that the walk may split
};
// A folder or file that the split itself leaves out, as the walk would tell
// it: on another file system (--one-file-system) or left out by a pattern.
struct LeftOut {
    std::string path;
    uint16_t reason;  // KORM_SKIPPED_OTHER_VOLUME, KORM_SKIPPED_FOLDER_FILTERED or KORM_SKIPPED_FILE_FILTERED
};
std::vector<Unit> SplitIntoUnits(const std::vector<Given>& given, const Options& options, std::size_t wanted,
                                 std::vector<LeftOut>& leftOut);

}  // namespace kormscan
