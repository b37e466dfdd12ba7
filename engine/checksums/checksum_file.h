// The checksum files of directories (requests 10 and 11). An open checksum
// file belongs to the batch that opened it, that is to the calling thread:
// it is found by thread, folder and name, and a file's lookup sees only its
// own thread's. A slot and its records are allocated at the open, none per
// file; a slot that was set up is written back at its last close.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "engine/checksums/checksum_io.h"
#include "engine/system/system.h"
#include "kormw32.h"

namespace korm::engine {

// Open at once over all threads: a walk holds one at a time, so this is
// the number of batches that may run together.
inline constexpr std::size_t kMaxChecksumFiles = 64;
inline constexpr std::size_t kMaxRecords = 4096;  // per directory
inline constexpr std::size_t kRecordNameSize = 256;

struct ChecksumRecord {
    char name[kRecordNameSize];
    uint64_t size;
    uint16_t date;
    uint16_t time;
    Sha256Digest sha256;
    bool touched;  // set up since the file was read
};

struct ChecksumRecords {
    std::size_t count = 0;
    ChecksumRecord records[kMaxRecords];

    const ChecksumRecord* Find(const char* fileName) const;
    // Adds or replaces the record of the file: false when there is no room.
    bool Store(const ChecksumRecord& record);
};

enum class SlotState { Loaded, New, Damaged };

struct ChecksumSlot {
    ThreadKey thread = 0;
    uint32_t opens = 0;
    SlotState state = SlotState::New;
    bool changed = false;  // set up since it was read: written at the last close
    char directory[KORM_PATH_SIZE + 1] = {};  // ends with a separator unless empty
    char name[kChecksumNameSize] = {};
    char shortName[kChecksumNameSize] = {};  // the file's 8.3 name, when it has one
    ChecksumRecords table;
};

// What the calling thread has open for a file's directory: a slot, or the
// memory of an open that was refused (a file there is not clean unseen).
struct ChecksumLookup {
    ChecksumSlot* slot = nullptr;
    bool refused = false;
};

// Splits a path after its last separator: the directory part keeps it.
std::size_t DirectoryLength(const char* path);

class ChecksumFiles {
public:
    uint32_t Open(const char* directory, const char* name);   // KORMX_CHECKSUMS_*
    uint32_t Close(const char* directory, const char* name);  // KORMX_CHECKSUMS_*, reason in the high half
    ChecksumLookup ForFile(const char* path);
    // Whether path names a checksum file, or one of its temporary or lock
    // files, that the calling thread has open; a bare name is taken to be
    // in the folder of that open.
    bool IsOpenChecksumFile(const char* path) const;
    std::size_t OpenCount() const;

private:
    ChecksumSlot* Lookup(const char* directory, const char* name);
    std::size_t OpenCountLocked() const;
    bool IsOpenChecksumFileNamed(const char* directory, const char* name) const;

    // Guards the table, not the slots: a slot is used by its own thread
    // only, and is read and written back outside the lock.
    mutable std::mutex lock_;
    std::unique_ptr<ChecksumSlot> slots_[kMaxChecksumFiles];
};

// The checksum file at path read into records.
SlotState ReadChecksumFile(const char* path, ChecksumRecords& records);
// Under the lock of the checksum file: what is on disk now, with the slot's
// set-up records in place of theirs, through a new temporary file.
WriteFailure WriteChecksumFile(const ChecksumSlot& slot);

}  // namespace korm::engine
