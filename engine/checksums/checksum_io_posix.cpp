#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/checksums/checksum_io.h"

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
mode_t ModeFor(const char* directory, const char* target) {
    struct stat status;
    mode_t mode = lstat(target, &status) == 0 && S_ISREG(status.st_mode) ? status.st_mode & 0777 : 0644;
    if (stat(directory[0] != '\0' ? directory : ".", &status) != 0) return mode & 0600;
    return mode & status.st_mode & 0666;
}

}  // namespace

std::FILE* OpenChecksumForReading(const char* path, bool* missing) {
    *missing = false;
    const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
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

WriteFailure ChecksumLock::Lock(const char* directory, const char* /*name*/) {
    const char* const folder = directory[0] != '\0' ? directory : ".";
    const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
        unlink(path_);
    }
}

WriteFailure TemporaryFile::Create(const char* directory, const char* name) {
    const int length = std::snprintf(path_, sizeof path_, "%s%s.XXXXXX%s", directory, name, kTemporarySuffix);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof path_) return WriteFailure::Error;
    // mkostemps creates with O_EXCL under random letters: never through a
    // link, never an existing file.
    const int fd = mkostemps(path_, static_cast<int>(sizeof kTemporarySuffix - 1), O_CLOEXEC);
    if (fd < 0) return FailureOf(errno);
    char target[kChecksumPathSize];
    std::snprintf(target, sizeof target, "%s%s", directory, name);
    if (fchmod(fd, ModeFor(directory, target)) != 0 || (stream_ = fdopen(fd, "wb")) == nullptr) {
        const int error = errno;
        close(fd);
        unlink(path_);
        return FailureOf(error);
    }
    return WriteFailure::None;
}

void TemporaryFile::Write(const char* bytes, std::size_t size) {
    if (failure_ != WriteFailure::None || stream_ == nullptr) return;
    if (std::fwrite(bytes, 1, size, stream_) != size) failure_ = FailureOf(errno);
}

WriteFailure TemporaryFile::Commit(const char* target) {
    std::FILE* const stream = stream_;
    stream_ = nullptr;
    WriteFailure failure = failure_;
    if (failure == WriteFailure::None && (std::fflush(stream) != 0 || fsync(fileno(stream)) != 0)) {
        failure = FailureOf(errno);
    }
    if (std::fclose(stream) != 0 && failure == WriteFailure::None) failure = FailureOf(errno);
    // rename replaces a link at target, never what it points to.
    if (failure == WriteFailure::None && rename(path_, target) != 0) failure = FailureOf(errno);
    if (failure != WriteFailure::None) unlink(path_);
    return failure;
}

}  // namespace korm::engine
