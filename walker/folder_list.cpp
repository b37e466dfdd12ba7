// KORM_IdentifyFolder and KORM_ListFolder: the walks' own folder identity,
// search and path joining, for a client that splits a tree into batches.
#include <cstring>

#include "kormw32.h"
#include "platform/platform.h"
#include "walker/path_text.h"

namespace korm::walker {
namespace {

platform::FolderIdentity FromInterface(const KORM_FolderIdentity& given) {
    platform::FolderIdentity identity;
    // The cast to 64 bits comes before the shift, since shifting a 32-bit value by 32 is
    // undefined. High 1 and low 2 give 0x100000002, which ToInterface splits back into the same
    // halves.
    identity.volume = static_cast<uint64_t>(given.volumeHigh) << 32 | given.volumeLow;
    identity.index = static_cast<uint64_t>(given.indexHigh) << 32 | given.indexLow;
    identity.known = given.known != 0;
    identity.pseudo = given.pseudo != 0;
    return identity;
}

KORM_FolderIdentity ToInterface(const platform::FolderIdentity& identity) {
    KORM_FolderIdentity given = {};
    given.volumeLow = static_cast<uint32_t>(identity.volume);
    given.volumeHigh = static_cast<uint32_t>(identity.volume >> 32);
    given.indexLow = static_cast<uint32_t>(identity.index);
    given.indexHigh = static_cast<uint32_t>(identity.index >> 32);
    given.known = identity.known ? 1 : 0;
    given.pseudo = identity.pseudo ? 1 : 0;
    return given;
}

// The folder's text ending with its separator, as a walk keeps it; false
// when it does not fit.
bool FolderText(const char* folder, DirectoryText& directory) {
    PathField field = {};
    const std::size_t length = std::strlen(folder);
    // The terminator needs a byte of its own, so 259 characters pass here and 260 do not. A text
    // of 259 without a final separator still fails below, because the separator no longer fits.
    if (length >= sizeof field) return false;
    std::memcpy(field, folder, length + 1);
    return directory.Assign(field) && directory.EndWithSeparator();
}

}  // namespace
}  // namespace korm::walker

extern "C" uint32_t KORM_API KORM_IdentifyFolder(const char* path, const KORM_FolderIdentity* parent,
                                                 KORM_FolderIdentity* identity) {
    using namespace korm;
    if (identity == nullptr) return 0;
    *identity = {};
    // The result is cleared before this check, so a refused path leaves zeros in it and not the
    // caller's old values.
    if (path == nullptr || std::strlen(path) >= KORM_PATH_SIZE) return 0;
    const platform::FolderIdentity hint = parent != nullptr ? walker::FromInterface(*parent) : platform::FolderIdentity{};
    // Without a parent the platform gets null, not the empty hint, just as a walk asks for its
    // first folder. The other fields are handed back even when the return value is 0.
    const platform::FolderIdentity found = platform::IdentifyFolder(path, parent != nullptr ? &hint : nullptr);
    *identity = walker::ToInterface(found);
    return found.known ? 1 : 0;
}

extern "C" uint32_t KORM_API KORM_ListFolder(const char* folder, const char* pattern, KORM_FolderEntryProc proc,
                                             void* context) {
    using namespace korm;
    walker::DirectoryText directory;
    walker::PathField search = {};
    // The order matters: FolderText fills the directory text that JoinInto then reads. An empty
    // folder stays empty, so the search is the bare pattern.
    if (folder == nullptr || pattern == nullptr || proc == nullptr || !walker::FolderText(folder, directory) ||
        !directory.JoinInto(search, pattern)) {
        return 0;
    }
    platform::FoundEntry found{};
    const platform::SearchHandle handle = platform::BeginFind(search, found);
    // Only a denied search returns 2; a missing folder and a pattern without matches both return
    // 1, with proc never called.
    if (handle == nullptr) return platform::WhyNothingFound(search) == platform::SearchFailure::Denied ? 2 : 1;
    KORM_FolderEntry entry;
    for (bool more = true; more; more = platform::ContinueFind(handle, found)) {
        // One record serves every round, so proc must copy what it wants to keep before it
        // returns.
        entry = {};
        std::memcpy(entry.name, found.name, sizeof entry.name);
        entry.name[sizeof entry.name - 1] = '\0';
        // An entry that no path reaches gets no path: it is left to the walk,
        // which tells that it was not scanned.
        if (!found.named || found.name[0] == '\0' || !directory.JoinInto(entry.path, found.name)) {
            entry.path[0] = '\0';
        }
        entry.attributes = found.attributes;
        entry.sizeLow = found.sizeLow;
        entry.link = found.link ? 1 : 0;
        // A zero from proc stops the listing but still reaches EndFind, and the caller gets 1 as
        // after a full listing.
        if (proc(&entry, context) == 0) break;
    }
    platform::EndFind(handle);
    return 1;
}
