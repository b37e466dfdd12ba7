#include "client/units.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <set>
#include <tuple>

#include "kormw32.h"

namespace kormscan {
namespace {

// What a unit is thought to cost, in bytes read: a file costs its size and
// a little more for its own requests, a subfolder not yet listed a guess.
constexpr uint64_t kFileWeight = 4096;
constexpr uint64_t kFolderWeight = 1 << 20;
constexpr uint32_t kDirectoryBit = 0x10;
constexpr uint32_t kNoFileBit = 0x40;  // host: what the walks never offer (a pipe, a link to a file of /proc)
// Folders listed before the scan: a tree of up to this many is split with
// the weight of every folder known, a larger one's lower folders go whole.
constexpr std::size_t kListedFolders = 4096;

struct Folder {
    std::string path;
    std::vector<KORM_FolderIdentity> chain;  // its ancestors in the walk, itself last
    std::vector<uint32_t> place;  // see Unit::place
};

struct Listing {
    bool splittable = true;  // every subfolder can be named to a batch of its own
    bool filesNamed = true;  // and every file
    uint64_t files = 0;  // their weight
    std::vector<Folder> subfolders;
    std::vector<LeftOut> leftOut;  // subfolders the walk leaves out
};

// How the walk is asked to descend.
struct Descent {
    bool followLinks = false;
    bool oneFileSystem = false;
};

// The folders already split off, where links are followed: links that fan
// out and join again reach one folder by many paths, and, as in a walk, the
// first path alone splits it off.
class Walked {
public:
    explicit Walked(bool followLinks) : followLinks_(followLinks) {}
    // Whether the folder is still to be split off; one that did not open
    // always is, and its batch says why.
    bool FirstVisit(const KORM_FolderIdentity& identity) {
        if (!followLinks_ || !identity.known) return true;
        return seen_.emplace(identity.volumeHigh, identity.volumeLow, identity.indexHigh, identity.indexLow).second;
    }

private:
    bool followLinks_;
    std::set<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>> seen_;
};

// A name that a batch of its own reaches as the walk does: a path that fits,
// no wildcard (it would be taken for a pattern), a name at all.
bool Nameable(const KORM_FolderEntry& entry) {
    return entry.path[0] != '\0' && std::strpbrk(entry.name, "*?") == nullptr;
}

bool IsDot(const char* name) { return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')); }

bool OnChain(const std::vector<KORM_FolderIdentity>& chain, const KORM_FolderIdentity& identity) {
    for (const KORM_FolderIdentity& folder : chain) {
        if (KORM_SameFolder(&folder, &identity)) return true;
    }
    return false;
}

// Each entry of a folder as the walk's search finds it, to a callable that
// returns false to stop; false when the folder cannot be searched at all.
template <class Each>
bool ListFolder(const std::string& folder, Each each) {
    struct Call {
        static uint32_t KORM_API Entry(const KORM_FolderEntry* entry, void* context) {
            return (*static_cast<Each*>(context))(*entry) ? 1 : 0;
        }
    };
    return KORM_ListFolder(folder.c_str(), "*.*", &Call::Entry, &each) != 0;
}

bool OnAnotherVolume(const KORM_FolderIdentity& identity, const KORM_FolderIdentity& first) {
    return identity.known && first.known &&
           (identity.volumeLow != first.volumeLow || identity.volumeHigh != first.volumeHigh);
}

// What the walk's descent pass of folder finds: the subfolders it walks,
// links only when they are followed, none twice on one chain (nor at all
// where links are followed), none on a file system whose entries are not
// files and, when asked, none on another file system than the tree's first
// folder.
Listing List(const Folder& folder, const Descent& descent, Walked& walked) {
    Listing listing;
    const KORM_FolderIdentity& self = folder.chain.back();
    // A folder whose entries are not files is not walked: only whether it
    // could be searched counts.
    if (self.pseudo) {
        listing.splittable = ListFolder(folder.path, [](const KORM_FolderEntry&) { return false; });
        return listing;
    }
    listing.splittable = ListFolder(folder.path, [&](const KORM_FolderEntry& entry) {
        if ((entry.attributes & kNoFileBit) != 0) return true;
        if ((entry.attributes & kDirectoryBit) == 0) {
            listing.files += kFileWeight + entry.sizeLow;
            if (!Nameable(entry)) listing.filesNamed = false;
            return true;
        }
        if (IsDot(entry.name) || (entry.link && !descent.followLinks)) return true;
        // A folder that cannot be named is left to the walk, which names
        // what it cannot reach.
        if (!Nameable(entry)) {
            listing.splittable = false;
            return true;
        }
        KORM_FolderIdentity identity;
        KORM_IdentifyFolder(entry.path, &self, &identity);
        if (identity.pseudo || OnChain(folder.chain, identity)) return true;
        if (descent.oneFileSystem && OnAnotherVolume(identity, folder.chain.front())) {
            listing.leftOut.push_back({entry.path, KORM_SKIPPED_OTHER_VOLUME});
            return true;
        }
        if (KORM_WalkLeavesOut(entry.path, 1) != 0) {
            listing.leftOut.push_back({entry.path, KORM_SKIPPED_FOLDER_FILTERED});
            return true;
        }
        if (!walked.FirstVisit(identity)) return true;
        Folder sub{entry.path, folder.chain, {}};
        sub.chain.push_back(identity);
        listing.subfolders.push_back(std::move(sub));
        return true;
    }) && listing.splittable;
    return listing;
}

uint64_t Weight(const Listing& listing) { return listing.files + kFolderWeight * listing.subfolders.size(); }

Unit FolderUnit(const Folder& folder, bool recurse, uint64_t weight, bool filesNamed = false) {
    Unit unit;
    unit.target = {folder.path, false, {}};
    unit.recurse = recurse;
    unit.weight = weight;
    unit.filesNamed = filesNamed;
    unit.place = folder.place;
    return unit;
}

// Breadth first over every tree at once, until every folder or enough of
// them are listed. A folder whose subfolders cannot all be named stays
// whole: its walk names what it cannot reach.
// A folder kept whole tells of the folders it leaves out itself; an expanded
// one through leftOut.
void SplitFolders(std::deque<Folder>& frontier, const Descent& descent, std::size_t wanted, std::vector<Unit>& units,
                  std::vector<LeftOut>& leftOut) {
    const std::size_t budget = wanted > kListedFolders ? wanted : kListedFolders;
    Walked walked(descent.followLinks);
    for (const Folder& first : frontier) walked.FirstVisit(first.chain.front());
    for (std::size_t listed = 0; !frontier.empty() && (descent.followLinks || listed < budget); ++listed) {
        Folder folder = std::move(frontier.front());
        frontier.pop_front();
        Listing listing = List(folder, descent, walked);
        if (!listing.splittable) {
            units.push_back(FolderUnit(folder, true, Weight(listing)));
            continue;
        }
        units.push_back(FolderUnit(folder, false, listing.files, listing.filesNamed));
        // The walk's descent pass comes after its file pass: the folder's
        // files are at its own place, its split files below 0, subfolders after.
        uint32_t next = 1;
        for (Folder& sub : listing.subfolders) {
            sub.place = folder.place;
            sub.place.push_back(next++);
            frontier.push_back(std::move(sub));
        }
        for (LeftOut& out : listing.leftOut) leftOut.push_back(std::move(out));
    }
    Walked weighed(false);
    for (const Folder& folder : frontier) {
        units.push_back(FolderUnit(folder, true, Weight(List(folder, {}, weighed))));
    }
}

// The units of one folder's files, as its walk would reach them, and the
// files its walk leaves out (a file named alone and left out would be a
// path not scanned); false when one cannot be named to a batch of its own,
// or the folder cannot be read.
bool FileUnits(const Unit& folder, std::vector<Unit>& files, std::vector<LeftOut>& leftOut) {
    bool found = false;
    bool named = true;
    const bool listed = ListFolder(folder.target.path, [&](const KORM_FolderEntry& entry) {
        found = true;
        if ((entry.attributes & (kDirectoryBit | kNoFileBit)) != 0) return true;
        named = Nameable(entry);
        if (named && KORM_WalkLeavesOut(entry.path, 0) != 0) {
            leftOut.push_back({entry.path, KORM_SKIPPED_FILE_FILTERED});
            return true;
        }
        Folder file{entry.path, {}, folder.place};
        file.place.insert(file.place.end(), {0, static_cast<uint32_t>(files.size())});
        files.push_back(FolderUnit(file, false, kFileWeight + entry.sizeLow));
        files.back().fileSize = uint64_t{entry.sizeLow} + 1;
        return named;
    });
    return listed && found && named;
}

// A folder heavier than a share of the whole would go on alone after the
// rest: its files go as units of their own. Only a scan without checksum
// files splits so, since every batch opens its folder's checksum file.
std::vector<Unit> SplitHeavyFolders(std::vector<Unit> units, std::size_t wanted, std::vector<LeftOut>& leftOut) {
    uint64_t total = 0;
    for (const Unit& unit : units) total += unit.weight;
    const uint64_t share = total / (wanted != 0 ? wanted : 1);
    std::vector<Unit> split;
    split.reserve(units.size());
    for (Unit& unit : units) {
        std::vector<Unit> files;
        std::vector<LeftOut> filtered;
        if (!unit.recurse && unit.filesNamed && unit.weight > share && FileUnits(unit, files, filtered)) {
            for (Unit& file : files) split.push_back(std::move(file));
            for (LeftOut& out : filtered) leftOut.push_back(std::move(out));
        } else {
            split.push_back(std::move(unit));
        }
    }
    return split;
}

}  // namespace

std::vector<Unit> SplitIntoUnits(const std::vector<Given>& given, const Options& options, std::size_t wanted,
                                 std::vector<LeftOut>& leftOut) {
    std::vector<Unit> units;
    std::deque<Folder> frontier;
    for (const Given& one : given) {
        const std::vector<uint32_t> place{static_cast<uint32_t>(&one - given.data())};
        if (one.folder && options.recurse) {
            KORM_FolderIdentity identity;
            KORM_IdentifyFolder(one.target.path.c_str(), nullptr, &identity);
            frontier.push_back({one.target.path, {identity}, place});
            continue;
        }
        Unit unit;
        unit.target = one.target;
        unit.namedFile = one.namedFile;
        unit.recurse = options.recurse;
        unit.weight = 1;
        unit.place = place;
        units.push_back(unit);
    }
    SplitFolders(frontier, {options.followLinks, options.oneFileSystem}, wanted, units, leftOut);
    if (!options.setup && options.checksums.empty()) units = SplitHeavyFolders(std::move(units), wanted, leftOut);
    std::stable_sort(units.begin(), units.end(), [](const Unit& a, const Unit& b) { return a.weight > b.weight; });
    return units;
}

}  // namespace kormscan
