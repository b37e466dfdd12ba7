#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "engine/cache/cache_store.h"
#include "platform/host/descriptor.h"

namespace korm::cache {
namespace {

// Larger than any cache the size setting allows: such a file is no cache of ours.
constexpr uint64_t kLargestFile = (uint64_t{1} << 30) + kHeaderSize + kTrailerSize;

int Fd(long handle) { return static_cast<int>(handle); }

bool MakeFolders(const std::string& folder) {
    // Every missing part is made for the user alone.
    for (std::size_t slash = folder.find('/', 1); ; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (!part.empty() && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) return true;
    }
}

// The folder is the user's own and no one else may write into it.
bool OwnFolder(int fd) {
    struct stat status;
    return fstat(fd, &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == geteuid() &&
           (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

using platform::host::Descriptor;

bool ReadAll(int fd, std::string& bytes, uint64_t size) {
    bytes.resize(static_cast<std::size_t>(size));
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t read = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (read < 0 && errno == EINTR) continue;
        if (read <= 0) return false;
        got += static_cast<std::size_t>(read);
    }
    char extra;
    return ::read(fd, &extra, 1) == 0;  // a file that grew meanwhile is not this one
}

// A new file of an unpredictable name, made exclusively: never an existing
// file, never reached through a link.
int CreateTemporary(int folder, char (&name)[64]) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 16; ++attempt) {
        uint8_t random[8];
        if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return -1;
        char letters[sizeof random + 1] = {};
        for (std::size_t at = 0; at < sizeof random; ++at) letters[at] = kLetters[random[at] % (sizeof kLetters - 1)];
        std::snprintf(name, sizeof name, "%s.%s.tmp", kCacheFileName, letters);
        const int fd = openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

}  // namespace

std::string DefaultFolder() {
    const char* const xdg = secure_getenv("XDG_CACHE_HOME");
    if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/kormw32";
    if (geteuid() == 0) return "/var/cache/kormw32";
    const char* const home = secure_getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.cache/kormw32";
    return {};
}

Store::~Store() {
    if (handle_ >= 0) close(Fd(handle_));
}

Usable Store::Open(const std::string& folder) {
    if (folder.empty() || folder[0] != '/' || !MakeFolders(folder)) return Usable::NoFolder;
    Descriptor fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) return errno == ELOOP ? Usable::Foreign : Usable::NoFolder;
    if (!OwnFolder(fd.get())) return Usable::Foreign;
    handle_ = fd.release();
    return Usable::Yes;
}

Store::Found Store::ReadFile(Table& table) const {
    table = Table{};
    int fd = -1;
    do {
        fd = openat(Fd(handle_), kCacheFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == ENOENT) return Found::Missing;
        return errno == ELOOP || errno == ENXIO ? Found::Damaged : Found::Unreadable;  // ELOOP: a link
    }
    const Descriptor file(fd);
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return Found::Damaged;
    if (status.st_uid != geteuid()) return Found::Foreign;
    // Written by others, it could say anything.
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) return Found::Damaged;
    if (static_cast<uint64_t>(status.st_size) > kLargestFile) return Found::Damaged;
    std::string bytes;
    if (!ReadAll(fd, bytes, static_cast<uint64_t>(status.st_size)) || !table.Parse(bytes)) return Found::Damaged;
    return Found::Read;
}

bool Store::SetAside() const { return renameat(Fd(handle_), kCacheFileName, Fd(handle_), kSetAsideName) == 0; }

// The lock is taken on an open of its own: a descriptor that a forked
// process inherited shares its lock with the parent instead of waiting for it.
Store::Lock::Lock(const Store& store) {
    const int folder = openat(Fd(store.handle_), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int locked = -1;
    do {
        locked = folder >= 0 ? flock(folder, LOCK_EX) : -1;
    } while (locked != 0 && errno == EINTR);
    if (locked == 0) {
        handle_ = folder;
    } else if (folder >= 0) {
        close(folder);
    }
}

Store::Lock::~Lock() {
    if (handle_ != -1) close(Fd(handle_));
}

bool Store::Replace(const std::string& bytes) const {
    const int folder = Fd(handle_);
    char name[64];
    const int fd = CreateTemporary(folder, name);
    if (fd < 0) return false;
    bool written = WriteAll(fd, bytes) && fsync(fd) == 0;
    written = close(fd) == 0 && written;
    // renameat replaces a link at the name, never what it points to.
    if (!written || renameat(folder, name, folder, kCacheFileName) != 0) {
        unlinkat(folder, name, 0);
        return false;
    }
    fsync(folder);
    return true;
}

uint64_t Store::FileBytes() const {
    struct stat status;
    if (handle_ < 0 || fstatat(Fd(handle_), kCacheFileName, &status, AT_SYMLINK_NOFOLLOW) != 0) return 0;
    return static_cast<uint64_t>(status.st_size);
}

}  // namespace korm::cache
