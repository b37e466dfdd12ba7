// How a checksum file meets the file system, shared by every backend: it is
// read without following a link, written to a temporary file that is made
// new under a name nobody can predict, and put in place of the old one by
// one rename, while an advisory lock keeps other writers of the same folder
// out. One source per build: checksum_io_posix.cpp, checksum_io_win32.cpp.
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

// The checksum file for reading: null with *missing set when there is none;
// a link, a folder or anything else that is not a plain file does not open.
std::FILE* OpenChecksumForReading(const char* path, bool* missing);

// Holds the advisory lock of one checksum file of a folder from Lock until
// it is destroyed. Other processes and other threads wait for it.
class ChecksumLock {
public:
    ChecksumLock() = default;
    ~ChecksumLock();
    ChecksumLock(const ChecksumLock&) = delete;
    ChecksumLock& operator=(const ChecksumLock&) = delete;

    WriteFailure Lock(const char* directory, const char* name);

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

    WriteFailure Create(const char* directory, const char* name);
    // Appends bytes; the first failure is kept for Commit.
    void Write(const char* bytes, std::size_t size);
    // Flushes to the disk, closes and renames over target: every step checked.
    WriteFailure Commit(const char* target);

private:
    std::FILE* stream_ = nullptr;
    WriteFailure failure_ = WriteFailure::None;
    char path_[kChecksumPathSize] = {};
};

}  // namespace korm::engine
