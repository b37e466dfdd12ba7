#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/checksums/checksum_io.h"
#include "platform/host/long_path.h"

namespace korm::engine {
namespace {

WriteFailure FailureOf(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
        case EROFS: return WriteFailure::Denied;
        case ENOSPC:
        case EDQUOT: return WriteFailure::NoSpace;
        default: return WriteFailure::Error;
    }
}

// A checksum file's own mode is kept, a new one is readable by all, and
// neither is wider than its folder's: the records of a private folder stay
// private.
mode_t ModeFor(int folder, const char* name) {
    struct stat status;
    const bool kept = fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode);
    const mode_t mode = kept ? status.st_mode & 0777 : 0644;
    if (fstat(folder, &status) != 0) return mode & 0600;
    return mode & status.st_mode & 0666;
}

constexpr char kRandomLetters[] = "0123456789abcdefghijklmnopqrstuvwxyz";

int FolderOf(const ChecksumFolder& folder) { return static_cast<int>(folder.Handle()); }

}  // namespace

ChecksumFolder::~ChecksumFolder() {
    if (handle_ >= 0) close(static_cast<int>(handle_));
}

// O_PATH: the folder is named, not read, so its own permissions do not
// matter here; what is done in it later checks them.
bool ChecksumFolder::Open(const char* directory, bool* missing) {
    const platform::host::ReachablePath reached(directory[0] != '\0' ? directory : ".");
    const int fd = reached.get() != nullptr ? open(reached.get(), O_PATH | O_DIRECTORY | O_CLOEXEC) : -1;
    *missing = fd < 0 && errno == ENOENT;
    handle_ = fd;
    return fd >= 0;
}

bool ChecksumFolder::MovedFrom(const char* directory) const {
    const platform::host::ReachablePath reached(directory[0] != '\0' ? directory : ".");
    struct stat now;
    struct stat opened;
    return handle_ < 0 || reached.get() == nullptr || stat(reached.get(), &now) != 0 ||
           fstat(static_cast<int>(handle_), &opened) != 0 || now.st_dev != opened.st_dev ||
           now.st_ino != opened.st_ino;
}

std::FILE* OpenChecksumForReading(const ChecksumFolder& folder, const char* /*directory*/, const char* name,
                                  bool* missing) {
    *missing = false;
    const int fd = openat(FolderOf(folder), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *missing = errno == ENOENT;
        return nullptr;
    }
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        close(fd);
        return nullptr;
    }
    std::FILE* const file = fdopen(fd, "rb");
    if (file == nullptr) close(fd);
    return file;
}

// The folder itself is locked: it needs no lock file, and a lock on the
// checksum file would be lost when a rename replaces it.
ChecksumLock::~ChecksumLock() {
    if (handle_ >= 0) close(static_cast<int>(handle_));
}

WriteFailure ChecksumLock::Lock(const ChecksumFolder& folder, const char* /*directory*/, const char* /*name*/) {
    const int fd = openat(FolderOf(folder), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return FailureOf(errno);
    int locked = 0;
    do {
        locked = flock(fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int error = errno;
        close(fd);
        return FailureOf(error);
    }
    handle_ = fd;
    return WriteFailure::None;
}

TemporaryFile::~TemporaryFile() {
    if (stream_ != nullptr) {
        std::fclose(stream_);
        unlinkat(static_cast<int>(folder_), path_, 0);
    }
}

WriteFailure TemporaryFile::Create(const ChecksumFolder& folder, const char* /*directory*/, const char* name) {
    folder_ = folder.Handle();
    int error = EEXIST;
    for (int attempt = 0; attempt < 16 && error == EEXIST; ++attempt) {
        unsigned char random[kTemporaryRandomLength];
        if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return WriteFailure::Error;
        char letters[kTemporaryRandomLength + 1];
        for (std::size_t i = 0; i < kTemporaryRandomLength; ++i) {
            letters[i] = kRandomLetters[random[i] % (sizeof kRandomLetters - 1)];
        }
        letters[kTemporaryRandomLength] = '\0';
        const int length = std::snprintf(path_, sizeof path_, "%s.%s%s", name, letters, kTemporarySuffix);
        if (length < 0 || static_cast<std::size_t>(length) >= sizeof path_) return WriteFailure::Error;
        // O_EXCL under random letters: never through a link, never an
        // existing file, and in the folder that was opened.
        const int fd = openat(FolderOf(folder), path_, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            error = errno;
            continue;
        }
        if (fchmod(fd, ModeFor(FolderOf(folder), name)) != 0 || (stream_ = fdopen(fd, "wb")) == nullptr) {
            error = errno;
            close(fd);
            unlinkat(FolderOf(folder), path_, 0);
            return FailureOf(error);
        }
        return WriteFailure::None;
    }
    return FailureOf(error);
}

void TemporaryFile::Write(const char* bytes, std::size_t size) {
    if (failure_ != WriteFailure::None || stream_ == nullptr) return;
    if (std::fwrite(bytes, 1, size, stream_) != size) failure_ = FailureOf(errno);
}

WriteFailure TemporaryFile::Commit(const char* /*directory*/, const char* name) {
    std::FILE* const stream = stream_;
    stream_ = nullptr;
    const int folder = static_cast<int>(folder_);
    WriteFailure failure = failure_;
    if (failure == WriteFailure::None && (std::fflush(stream) != 0 || fsync(fileno(stream)) != 0)) {
        failure = FailureOf(errno);
    }
    if (std::fclose(stream) != 0 && failure == WriteFailure::None) failure = FailureOf(errno);
    // renameat replaces a link at the name, never what it points to.
    if (failure == WriteFailure::None && renameat(folder, path_, folder, name) != 0) failure = FailureOf(errno);
    if (failure != WriteFailure::None) unlinkat(folder, path_, 0);
    return failure;
}

}  // namespace korm::engine
