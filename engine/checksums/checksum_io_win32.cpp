/*
 * Reads, locks and replaces checksum files on Windows, finding each one by path at every step,
 * since no folder handle is held. A write takes the lock on a file beside the checksum file, fills
 * a new temporary file in the same folder, then flushes, closes and renames it over the old one. A
 * reader therefore meets the old file or the new one, not a half-written one. Failures come back
 * as WriteFailure values, and the destructors release whatever an abandoned write still holds.
 */
#include <windows.h>
#include <bcrypt.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>

#include "engine/checksums/checksum_io.h"

namespace korm::engine {
namespace {

// A file that another process holds open without sharing counts as Denied, like missing rights;
// codes not listed become Error.
WriteFailure FailureOf(DWORD error) {
    switch (error) {
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
        case ERROR_SHARING_VIOLATION: return WriteFailure::Denied;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return WriteFailure::NoSpace;
        default: return WriteFailure::Error;
    }
}

bool IsPlainFile(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

constexpr char kRandomLetters[] = "0123456789abcdefghijklmnopqrstuvwxyz";

}  // namespace

// Only the path is kept: each step goes by it.
ChecksumFolder::~ChecksumFolder() = default;

// There is nothing to open, so this succeeds even for a folder that does not exist. That shows up
// later, when the read finds no path and reports the file as missing.
bool ChecksumFolder::Open(const char* /*directory*/, bool* missing) {
    *missing = false;
    return true;
}

// With no folder held there is nothing to compare, so a write on Windows never ends as Moved.
bool ChecksumFolder::MovedFrom(const char* /*directory*/) const { return false; }

std::FILE* OpenChecksumForReading(const ChecksumFolder& /*folder*/, const char* directory, const char* name,
                                  bool* missing) {
    *missing = false;
    char path[kChecksumPathSize];
    const int length = std::snprintf(path, sizeof path, "%s%s", directory, name);
    // snprintf returns the length it needed, so a cut path is refused rather than opened under a
    // shorter name. Missing stays false, which the caller takes as damaged, not new.
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof path) return nullptr;
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        *missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        return nullptr;
    }
    // A link is never read: its target is nobody's checksum file.
    if (!IsPlainFile(attributes)) return nullptr;
    // If a link takes the file's place after the attribute check, this flag opens the link itself
    // and not its target.
    const HANDLE handle = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        return nullptr;
    }
    // Each successful step takes over the handle: from here _close frees it, and after _fdopen
    // only fclose may.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* const file = _fdopen(fd, "rb");
    if (file == nullptr) _close(fd);
    return file;
}

// A folder cannot be locked here: a lock file beside the checksum file is.
ChecksumLock::~ChecksumLock() {
    if (handle_ != -1) {
        const HANDLE handle = reinterpret_cast<HANDLE>(handle_);
        OVERLAPPED whole = {};
        // The range must be the same as the one locked. Unlocking before the close lets a waiting
        // writer go on at once.
        UnlockFileEx(handle, 0, MAXDWORD, MAXDWORD, &whole);
        CloseHandle(handle);
    }
}

WriteFailure ChecksumLock::Lock(const ChecksumFolder& /*folder*/, const char* directory, const char* name) {
    char path[kChecksumPathSize];
    const int length = std::snprintf(path, sizeof path, "%s%s%s", directory, name, kLockSuffix);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof path) return WriteFailure::Error;
    // Opened for reading only, never written, and a link planted here is
    // opened itself: nothing is made or changed where it points.
    const HANDLE handle = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT,
                                      nullptr);
    if (handle == INVALID_HANDLE_VALUE) return FailureOf(GetLastError());
    OVERLAPPED whole = {};
    // Without LOCKFILE_FAIL_IMMEDIATELY this waits until the other holder is done. The range may
    // reach past the end of the file, so an empty lock file serves.
    if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
        // Read before CloseHandle, which may change the last error.
        const DWORD error = GetLastError();
        CloseHandle(handle);
        return FailureOf(error);
    }
    // Set only once the lock is held, so the destructor has nothing to undo after a failed Lock.
    handle_ = reinterpret_cast<intptr_t>(handle);
    return WriteFailure::None;
}

TemporaryFile::~TemporaryFile() {
    if (stream_ != nullptr) {
        // The file was opened without sharing, so it must be closed before it can be deleted.
        std::fclose(stream_);
        DeleteFileA(path_);
    }
}

WriteFailure TemporaryFile::Create(const ChecksumFolder& /*folder*/, const char* directory, const char* name) {
    DWORD error = ERROR_FILE_EXISTS;
    // Only a name that is already taken leads to another try; any other error ends the loop and is
    // returned. Sixteen taken names in a row give Error.
    for (int attempt = 0; attempt < 16 && error == ERROR_FILE_EXISTS; ++attempt) {
        UCHAR random[kTemporaryRandomLength];
        if (BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG) < 0) {
            return WriteFailure::Error;
        }
        char letters[kTemporaryRandomLength + 1];
        for (std::size_t i = 0; i < kTemporaryRandomLength; ++i) {
            // The minus one leaves out the terminating zero, so 36 letters remain: a random byte
            // of 200 gives index 20, the letter k.
            letters[i] = kRandomLetters[random[i] % (sizeof kRandomLetters - 1)];
        }
        letters[kTemporaryRandomLength] = '\0';
        const int length = std::snprintf(path_, sizeof path_, "%s%s.%s%s", directory, name, letters, kTemporarySuffix);
        if (length < 0 || static_cast<std::size_t>(length) >= sizeof path_) return WriteFailure::Error;
        // CREATE_NEW: never an existing file, never through a link.
        const HANDLE handle = CreateFileA(path_, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            error = GetLastError();
            continue;
        }
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
        if (fd < 0) {
            CloseHandle(handle);
            // stream_ is still null here, so the destructor would leave the file behind; it has to
            // be deleted on the spot.
            DeleteFileA(path_);
            return WriteFailure::Error;
        }
        stream_ = _fdopen(fd, "wb");
        if (stream_ == nullptr) {
            _close(fd);
            DeleteFileA(path_);
            return WriteFailure::Error;
        }
        return WriteFailure::None;
    }
    return FailureOf(error);
}

void TemporaryFile::Write(const char* bytes, std::size_t size) {
    // After one failure nothing more is written, and Commit will not rename a file with a gap in
    // it.
    if (failure_ != WriteFailure::None || stream_ == nullptr) return;
    if (std::fwrite(bytes, 1, size, stream_) != size) failure_ = FailureOf(GetLastError());
}

WriteFailure TemporaryFile::Commit(const char* directory, const char* name) {
    char target[kChecksumPathSize];
    const int length = std::snprintf(target, sizeof target, "%s%s", directory, name);
    // Returns while stream_ is still set, so the destructor closes and deletes the temporary file.
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof target) return WriteFailure::Error;
    std::FILE* const stream = stream_;
    // From here on the destructor does nothing, and every path below must close the stream and
    // rename or delete the file itself.
    stream_ = nullptr;
    WriteFailure failure = failure_;
    if (failure == WriteFailure::None && std::fflush(stream) != 0) failure = FailureOf(GetLastError());
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    // fflush only hands the C library's buffer to the system; this sends it on to the disk, and
    // needs the handle before fclose ends it.
    if (failure == WriteFailure::None && !FlushFileBuffers(handle)) failure = FailureOf(GetLastError());
    // Closed even after a failure, because neither the rename nor the delete works while this
    // unshared handle is open. The first failure is the one kept.
    if (std::fclose(stream) != 0 && failure == WriteFailure::None) failure = WriteFailure::Error;
    // A link at target is replaced itself; what it points to is not touched.
    if (failure == WriteFailure::None &&
        !MoveFileExA(path_, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        failure = FailureOf(GetLastError());
    }
    if (failure != WriteFailure::None) DeleteFileA(path_);
    return failure;
}

}  // namespace korm::engine
