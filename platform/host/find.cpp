// FindFirstFileA, FindNextFileA and FindClose over opendir and readdir, with
// the pattern rules the walkers rely on: the last part of the pattern is
// matched against the names of its folder without regard to case, and a last
// part without wildcards names one entry.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "platform/host/file_time.h"
#include "platform/host/host_testing.h"
#include "platform/host/long_path.h"
#include "platform/host/name_match.h"
#include "platform/host/pseudo_file_system.h"
#include "platform/platform.h"

namespace korm::platform {
namespace {

constexpr uint32_t kReadOnly = 0x01;
constexpr uint32_t kHidden = 0x02;
constexpr uint32_t kSystem = 0x04;
constexpr uint32_t kDirectory = 0x10;
constexpr uint32_t kArchive = 0x20;
constexpr size_t kLongestName = 255;  // NAME_MAX of every Linux file system

std::atomic<int> g_openSearches{0};

// One search: its folder, the last part of its pattern, and a path buffer
// with room for the folder, a separator and any name.
struct Search {
    DIR* folder = nullptr;
    std::unique_ptr<char[]> text;  // path buffer, then the last part
    size_t folderLength = 0;       // with its separator
    const char* part = nullptr;
    bool literal = false;        // the part names one entry
    bool delivered = false;      // a literal search has delivered it
    bool denied = false;         // an entry could not be looked at: the folder cannot be entered
    bool folderHasXattrs = true;  // cleared when the file system keeps none

    ~Search() {
        if (folder != nullptr) closedir(folder);
    }
};

bool HasWildcard(const char* text) {
    return std::strpbrk(text, "*?") != nullptr;
}

bool IsDotName(const char* name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// The hidden and system bits of a user.DOSATTRIB value: a hexadecimal text
// such as "0x6", maybe followed by a NUL and binary data; anything else
// counts as absent.
uint32_t ParseDosAttrib(const char* value, size_t length) {
    if (length < 3 || value[0] != '0' || (value[1] != 'x' && value[1] != 'X')) return 0;
    uint32_t bits = 0;
    size_t digits = 0;
    for (size_t at = 2; at < length && value[at] != '\0'; ++at) {
        const char c = value[at];
        uint32_t digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<uint32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<uint32_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<uint32_t>(c - 'A' + 10);
        } else {
            return 0;
        }
        if (++digits > 8) return 0;
        bits = bits << 4 | digit;
    }
    return digits == 0 ? 0 : bits & (kHidden | kSystem);
}

uint32_t DosAttribBits(Search& search, const char* path) {
    if (!search.folderHasXattrs) return 0;
    char value[256];
    const host::ReachablePath reached(path);
    if (reached.get() == nullptr) return 0;
    const ssize_t length = getxattr(reached.get(), "user.DOSATTRIB", value, sizeof value);
    if (length < 0) {
        if (errno == ENOTSUP) search.folderHasXattrs = false;
        return 0;
    }
    return ParseDosAttrib(value, static_cast<size_t>(length));
}

// What is neither a file nor a folder (a pipe, a socket, a device, a link
// to nothing) carries the device bit, which no Windows search delivers, so
// the walks never offer it to the engine.
uint32_t AttributesOf(const struct stat& status, const char* name) {
    uint32_t attributes = 0;
    if (S_ISDIR(status.st_mode)) attributes |= kDirectory;
    if (S_ISREG(status.st_mode)) attributes |= kArchive;
    if (!S_ISDIR(status.st_mode) && !S_ISREG(status.st_mode)) attributes |= kAttrDevice;
    if ((status.st_mode & S_IWUSR) == 0) attributes |= kReadOnly;
    if (name[0] == '.' && !IsDotName(name)) attributes |= kHidden;
    return attributes;
}

// The status of a name in the folder at (a path in AT_FDCWD), links
// followed, and whether it is a link. A link to nothing stands for itself.
// The folder's own type, when it knows one, spares the look at the link.
bool StatusAt(int at, const char* name, unsigned char type, struct stat& status, bool& link) {
    link = false;
    if (type != DT_LNK && type != DT_UNKNOWN) return fstatat(at, name, &status, 0) == 0;
    if (fstatat(at, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return false;
    link = S_ISLNK(status.st_mode);
    if (link) {
        struct stat target;
        if (fstatat(at, name, &target, 0) == 0) status = target;
    }
    return true;
}

// A name of the open folder is looked at in it, whatever the folder's
// depth; a literal part, before any folder is open, by the whole path.
bool StatusOf(const Search& search, const char* name, const char* path, unsigned char type, struct stat& status,
              bool& link) {
    if (search.folder != nullptr) return StatusAt(dirfd(search.folder), name, type, status, link);
    const host::ReachablePath reached(path);
    return reached.get() != nullptr && StatusAt(AT_FDCWD, reached.get(), type, status, link);
}

// Fills the entry for a name of the search's folder; false when it has
// vanished or cannot fit, or when the folder cannot be entered (a folder
// that may be listed but not searched: the search then ends, and the
// folder reads as one that cannot be read). A link carries the reparse-point
// bit beside its target's attributes, as a Windows search shows a symbolic
// link.
bool Describe(Search& search, const char* name, unsigned char type, FoundEntry& entry) {
    const size_t nameLength = std::strlen(name);
    if (nameLength > kLongestName) return false;
    char* const path = search.text.get();
    std::memcpy(path + search.folderLength, name, nameLength + 1);

    struct stat status;
    bool link = false;
    if (!StatusOf(search, name, path, type, status, link)) {
        if (errno == EACCES) search.denied = true;
        return false;
    }

    entry.attributes = AttributesOf(status, name) | DosAttribBits(search, path) |
                       (link ? kAttrReparsePoint : 0);
    // A link found among a folder's names to a file of a pseudo file system
    // (/etc/mtab) is no file either, as the walks pass over those file
    // systems; a path that names it is still offered, and refused.
    if (link && !search.literal && S_ISREG(status.st_mode) && host::OnPseudoFileSystem(path)) {
        entry.attributes = (entry.attributes & ~kArchive) | kAttrDevice;
    }
    entry.link = link;
    entry.named = true;  // a host name is its bytes, whatever they are
    entry.lastWrite = host::FileTimeOf(status.st_mtim.tv_sec, status.st_mtim.tv_nsec);
    entry.sizeLow = static_cast<uint32_t>(static_cast<uint64_t>(status.st_size));
    std::memcpy(entry.name, name, nameLength + 1);
    return true;
}

// The path buffer holds the last name described: cut it back to the folder.
DIR* OpenFolder(Search& search) {
    char* const folder = search.text.get();
    folder[search.folderLength] = '\0';
    // No separator: the current directory.
    const host::ReachablePath reached(search.folderLength == 0 ? "." : folder);
    return reached.get() != nullptr ? opendir(reached.get()) : nullptr;
}

// The next name of the folder that the part matches.
bool NextMatch(Search& search, FoundEntry& entry) {
    if (search.literal && search.delivered) return false;
    if (search.folder == nullptr) return false;
    while (const dirent* found = readdir(search.folder)) {
        if (!host::NameMatches(search.part, found->d_name)) continue;
        if (Describe(search, found->d_name, found->d_type, entry)) {
            search.delivered = true;
            return true;
        }
        if (search.denied) return false;
    }
    return false;
}

// A literal part: the entry of that exact name if there is one, else the
// first name that equals it without regard to case.
bool FirstLiteral(Search& search, FoundEntry& entry) {
    if (Describe(search, search.part, DT_UNKNOWN, entry)) {
        search.delivered = true;
        return true;
    }
    if (search.denied) return false;
    search.folder = OpenFolder(search);
    return NextMatch(search, entry);
}

// Splits the pattern into folder and last part; null when the last part is
// empty or the state cannot be set up.
std::unique_ptr<Search> Prepare(const char* pattern) {
    const char* const slash = std::strrchr(pattern, '/');
    const char* const part = slash == nullptr ? pattern : slash + 1;
    if (*part == '\0') return nullptr;

    const size_t folderLength = static_cast<size_t>(part - pattern);
    const size_t partLength = std::strlen(part);
    std::unique_ptr<Search> search(new (std::nothrow) Search);
    if (search == nullptr) return nullptr;
    const size_t pathSize = folderLength + kLongestName + 1;
    search->text.reset(new (std::nothrow) char[pathSize + partLength + 1]);
    if (search->text == nullptr) return nullptr;

    char* const text = search->text.get();
    std::memcpy(text, pattern, folderLength);
    std::memcpy(text + pathSize, part, partLength + 1);
    search->folderLength = folderLength;
    search->part = text + pathSize;
    search->literal = !HasWildcard(part);
    return search;
}

}  // namespace

SearchHandle BeginFind(const char* pattern, FoundEntry& entry) {
    if (pattern == nullptr) return nullptr;
    std::unique_ptr<Search> search = Prepare(pattern);
    if (search == nullptr) return nullptr;

    bool found = false;
    if (search->literal) {
        found = FirstLiteral(*search, entry);
    } else {
        search->folder = OpenFolder(*search);
        found = NextMatch(*search, entry);
    }
    if (!found) return nullptr;
    g_openSearches.fetch_add(1, std::memory_order_relaxed);
    return search.release();
}

bool ContinueFind(SearchHandle search, FoundEntry& entry) {
    return search != nullptr && NextMatch(*static_cast<Search*>(search), entry);
}

void EndFind(SearchHandle search) {
    if (search == nullptr) return;
    delete static_cast<Search*>(search);
    g_openSearches.fetch_sub(1, std::memory_order_relaxed);
}

int host::OpenSearchCount() {
    return g_openSearches.load(std::memory_order_relaxed);
}

}  // namespace korm::platform
