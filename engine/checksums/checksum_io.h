// How a checksum file meets the file system, shared by every backend: it is
// read without following a link, written to a temporary file that is made
// new under a name nobody can predict, and put in place of the old one by
// one rename, while an advisory lock keeps other writers of the same folder
// out; on the host all of it relative to the folder as it was opened. One
// source per build: checksum_io_posix.cpp, checksum_io_win32.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "kormw32_reports.h"
#include "kormw32.h"

namespace korm::engine {

// Why a checksum file could not be written; the high half of a failed close.
enum class WriteFailure : uint16_t {
    None = 0,
    Denied = KORMX_WRITE_DENIED,
    NoSpace = KORMX_WRITE_NO_SPACE,
    Damaged = KORMX_WRITE_DAMAGED,  // it is left alone
    Full = KORMX_WRITE_FULL,        // the records of all writers do not fit one file
    Error = KORMX_WRITE_ERROR,
    Moved = KORMX_WRITE_MOVED,  // the folder's path names another folder now
};

inline constexpr std::size_t kChecksumNameSize = 16;
// A folder, a name, and the longest suffix of a temporary file.
inline constexpr std::size_t kChecksumPathSize = KORM_PATH_SIZE + kChecksumNameSize + 16;

// "<name>.XXXXXX.tmp": the temporary files of the checksum file name.
inline constexpr std::size_t kTemporaryRandomLength = 6;
inline constexpr char kTemporarySuffix[] = ".tmp";
// "<name>.lck": the lock file, where the system locks files but not folders.
inline constexpr char kLockSuffix[] = ".lck";

// Whether name is the checksum file, one of its temporary files, or its
// lock file: none of them is a file to scan or to set up.
bool IsChecksumFileName(const char* checksumName, const char* name);

// The folder of an open checksum file, from its open to its last close.
// Host: the folder that its path named at the open, held open; every read,
// lock, write and rename of the checksum file is made relative to it, so
// none goes through a link swapped in for the folder meanwhile. Windows:
// its path, as it stands at each step.
class ChecksumFolder {
public:
    ChecksumFolder() = default;
    ~ChecksumFolder();
    ChecksumFolder(const ChecksumFolder&) = delete;
    ChecksumFolder& operator=(const ChecksumFolder&) = delete;

    // directory ends with a separator, or is empty for the current folder.
    // False when it cannot be opened, with *missing set when it is not there.
    bool Open(const char* directory, bool* missing);
    // Whether directory names another folder than the one opened, or none.
    bool MovedFrom(const char* directory) const;
    intptr_t Handle() const { return handle_; }

private:
    intptr_t handle_ = -1;
};

// The checksum file name in folder (at directory) for reading: null with
// *missing set when there is none; a link, a folder or anything else that
// is not a plain file does not open.
std::FILE* OpenChecksumForReading(const ChecksumFolder& folder, const char* directory, const char* name,
                                  bool* missing);

// Holds the advisory lock of one checksum file of a folder from Lock until
// it is destroyed. Other processes and other threads wait for it.
class ChecksumLock {
public:
    ChecksumLock() = default;
    ~ChecksumLock();
    ChecksumLock(const ChecksumLock&) = delete;
    ChecksumLock& operator=(const ChecksumLock&) = delete;

    WriteFailure Lock(const ChecksumFolder& folder, const char* directory, const char* name);

private:
    intptr_t handle_ = -1;
};

// A new temporary file beside the checksum file, made exclusively (never
// through a link, never an existing file), open for writing. Removed when
// destroyed unless Commit put it in the place of the checksum file.
class TemporaryFile {
public:
    TemporaryFile() = default;
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // folder must outlive the temporary file.
    WriteFailure Create(const ChecksumFolder& folder, const char* directory, const char* name);
    // Appends bytes; the first failure is kept for Commit.
    void Write(const char* bytes, std::size_t size);
    // Flushes to the disk, closes and renames over the checksum file name:
    // every step checked.
    WriteFailure Commit(const char* directory, const char* name);

private:
    std::FILE* stream_ = nullptr;
    WriteFailure failure_ = WriteFailure::None;
    intptr_t folder_ = -1;
    char path_[kChecksumPathSize] = {};  // host: its name in the folder
};

}  // namespace korm::engine
