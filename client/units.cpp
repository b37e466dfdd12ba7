#include "client/units.h"

#include <algorithm>
#include <cstring>
#include <deque>

#include "platform/platform.h"
#include "walker/path_text.h"

namespace kormscan {
namespace {

using korm::platform::FolderIdentity;
using korm::walker::PathField;

// What a unit is thought to cost, in bytes read: a file costs its size and
// a little more for its own requests, a subfolder not yet listed a guess.
constexpr uint64_t kFileWeight = 4096;
constexpr uint64_t kFolderWeight = 1 << 20;
constexpr uint32_t kDirectoryBit = 0x10;

struct Folder {
    std::string path;
    std::vector<FolderIdentity> chain;  // its ancestors in the walk, itself last
};

struct Listing {
    bool splittable = true;  // every subfolder can be named to a batch of its own
    uint64_t files = 0;  // their weight
    std::vector<Folder> subfolders;
};

bool IsDot(const char* name) { return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')); }

bool OnChain(const std::vector<FolderIdentity>& chain, const FolderIdentity& identity) {
    for (const FolderIdentity& folder : chain) {
        if (korm::platform::SameFolder(folder, identity)) return true;
    }
    return false;
}

// What the walk's descent pass of folder finds: the subfolders it walks,
// links only when they are followed, none twice on one chain and none on a
// file system whose entries are not files.
Listing List(const Folder& folder, bool followLinks) {
    Listing listing;
    PathField field = {};
    folder.path.copy(field, sizeof field - 1);
    korm::walker::DirectoryText directory;
    PathField pattern = {};
    if (!directory.Assign(field) || !directory.EndWithSeparator() || !directory.JoinInto(pattern, "*.*")) {
        listing.splittable = false;
        return listing;
    }
    const FolderIdentity& self = folder.chain.back();
    if (self.pseudo) return listing;
    korm::platform::FoundEntry entry{};
    korm::platform::SearchHandle search = korm::platform::BeginFind(pattern, entry);
    for (bool found = search != nullptr; found; found = korm::platform::ContinueFind(search, entry)) {
        if ((entry.attributes & kDirectoryBit) == 0) {
            listing.files += kFileWeight + entry.sizeLow;
            continue;
        }
        if (IsDot(entry.name) || (entry.link && !followLinks)) continue;
        // A path that does not fit is left to the walk, which names it; a
        // name with a wildcard would be taken for a pattern at the top of a
        // batch, so only the walk's own descent reaches it.
        PathField child = {};
        if (!directory.JoinInto(child, entry.name) || std::strpbrk(entry.name, "*?") != nullptr) {
            listing.splittable = false;
            continue;
        }
        const FolderIdentity identity = korm::platform::IdentifyFolder(child, &self);
        if (identity.pseudo || OnChain(folder.chain, identity)) continue;
        Folder sub{child, folder.chain};
        sub.chain.push_back(identity);
        listing.subfolders.push_back(std::move(sub));
    }
    if (search != nullptr) korm::platform::EndFind(search);
    return listing;
}

uint64_t Weight(const Listing& listing) { return listing.files + kFolderWeight * listing.subfolders.size(); }

Unit FolderUnit(const std::string& path, bool recurse, uint64_t weight) {
    Unit unit;
    unit.target = {path, false};
    unit.recurse = recurse;
    unit.weight = weight;
    return unit;
}

// Breadth first over every tree at once, until there are enough units or
// nothing is left to expand. A folder whose subfolders do not all fit stays
// whole: its walk names what it cannot reach.
void SplitFolders(std::deque<Folder>& frontier, bool followLinks, std::size_t wanted, std::size_t& count,
                  std::vector<Unit>& units) {
    while (!frontier.empty() && (followLinks || count + frontier.size() < wanted)) {
        Folder folder = std::move(frontier.front());
        frontier.pop_front();
        Listing listing = List(folder, followLinks);
        if (!listing.splittable) {
            units.push_back(FolderUnit(folder.path, true, Weight(listing)));
            ++count;
            continue;
        }
        units.push_back(FolderUnit(folder.path, false, listing.files));
        ++count;
        for (Folder& sub : listing.subfolders) frontier.push_back(std::move(sub));
    }
    for (const Folder& folder : frontier) units.push_back(FolderUnit(folder.path, true, Weight(List(folder, false))));
}

}  // namespace

std::vector<Unit> SplitIntoUnits(const std::vector<Given>& given, const Options& options, std::size_t wanted) {
    std::vector<Unit> units;
    std::deque<Folder> frontier;
    for (const Given& one : given) {
        if (one.folder && options.recurse) {
            const FolderIdentity identity = korm::platform::IdentifyFolder(one.target.path.c_str(), nullptr);
            frontier.push_back({one.target.path, {identity}});
            continue;
        }
        Unit unit;
        unit.target = one.target;
        unit.namedFile = one.namedFile;
        unit.recurse = options.recurse;
        unit.weight = 1;
        units.push_back(unit);
    }
    std::size_t count = units.size();
    SplitFolders(frontier, options.followLinks, wanted, count, units);
    std::stable_sort(units.begin(), units.end(), [](const Unit& a, const Unit& b) { return a.weight > b.weight; });
    return units;
}

}  // namespace kormscan
