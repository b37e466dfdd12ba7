// The checksum files of directories (requests 10 and 11). An open checksum
// file is opened by a thread (a batch runs on its caller's thread) and
// found by folder and name from any thread, the calling thread's own
// first: a scan, a setup or a close on another thread sees it. A slot and
// its records are allocated at the open, none per file; a slot that was set
// up is written back at its last close.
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
// Renamed files that one open pairs with their records; a folder with more
// tells the rest as removed records and files with no record.
inline constexpr std::size_t kMaxRenames = 64;
// A record's file: its folder and its name.
inline constexpr std::size_t kRecordPathSize = KORM_PATH_SIZE + kRecordNameSize;

struct ChecksumRecord {
    char name[kRecordNameSize];
    uint64_t size;
    uint16_t date;
    uint16_t time;
    Sha256Digest sha256;
    bool touched;  // set up since the file was read
    uint8_t renamed = 0;  // a scan found its content under another name: 1 + its index in the renames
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
    ThreadKey thread = 0;  // the thread that opened it
    uint32_t opens = 0;    // 0 once closed: a request that held it on sees that
    uint32_t holds = 0;    // lookups and a close under way: freed when both are 0
    SlotState state = SlotState::New;
    bool changed = false;  // set up since it was read: written at the last close
    char directory[KORM_PATH_SIZE + 1] = {};  // ends with a separator unless empty
    char name[kChecksumNameSize] = {};
    char shortName[kChecksumNameSize] = {};  // the file's 8.3 name, when it has one
    ChecksumFolder folder;  // where it is read and written
    ChecksumRecords table;
    // The names that files of gone records were found under, by scans that
    // asked for the folder's changes.
    std::size_t renameCount = 0;
    char renames[kMaxRenames][kRecordNameSize] = {};
};

// directory and name into path; false when they do not fit.
bool RecordPath(const char* directory, const char* name, char (&path)[kRecordPathSize]);

class ChecksumFiles;

// What is open for a file's directory: a slot, or the memory of an open
// that was refused (a file there is not clean unseen). While the lookup
// lives the slot does too, even past its last close on another thread.
class ChecksumLookup {
public:
    ChecksumLookup() = default;
    ChecksumLookup(const ChecksumFiles* files, ChecksumSlot* slot, bool refused)
        : files_(files), slot_(slot), refused_(refused) {}
    ChecksumLookup(ChecksumLookup&& other) noexcept
        : files_(other.files_), slot_(other.slot_), refused_(other.refused_) {
        other.slot_ = nullptr;
    }
    ChecksumLookup& operator=(ChecksumLookup&&) = delete;
    ~ChecksumLookup();

    ChecksumSlot* slot() const { return slot_; }
    bool refused() const { return refused_; }

private:
    const ChecksumFiles* files_ = nullptr;
    ChecksumSlot* slot_ = nullptr;
    bool refused_ = false;
};

// An open that was refused, until its close: its folder and name.
struct RefusedOpen {
    ThreadKey thread = 0;
    uint32_t opens = 0;
    char directory[KORM_PATH_SIZE + 1] = {};
    char name[kChecksumNameSize] = {};
};

// Splits a path after its last separator: the directory part keeps it.
std::size_t DirectoryLength(const char* path);

class ChecksumFiles {
public:
    uint32_t Open(const char* directory, const char* name);   // KORMX_CHECKSUMS_*
    uint32_t Close(const char* directory, const char* name);  // KORMX_CHECKSUMS_*, reason in the high half
    ChecksumLookup ForFile(const char* path) const;
    // Whether path names an open checksum file, or one of its temporary or
    // lock files; a bare name is taken to be in the folder of that open.
    bool IsOpenChecksumFile(const char* path) const;
    std::size_t OpenCount() const;

private:
    friend class ChecksumLookup;
    // The calling thread's own first; ownOnly: only its own.
    ChecksumSlot* LookupLocked(const char* directory, const char* name, bool ownOnly) const;
    RefusedOpen* RefusedLocked(const char* directory, const char* name, bool ownOnly);
    uint32_t Refuse(const char* directory, const char* name);
    std::size_t OpenCountLocked() const;
    // No slot, no refused open: no file has a checksum file to compare with.
    bool NothingOpenLocked() const;
    bool IsOpenChecksumFileNamed(const char* directory, const char* name) const;
    // The end of a hold; a closed slot goes with its last one.
    void Release(ChecksumSlot* slot) const;

    // Guards the tables and the holds; a slot's records are read and
    // changed under the engine's lock, and written back outside this one.
    mutable std::mutex lock_;
    std::unique_ptr<ChecksumSlot> slots_[kMaxChecksumFiles];
    RefusedOpen refused_[kMaxChecksumFiles];
    // Refused opens beyond the table: while there are any, a folder without
    // an open checksum file cannot be told from one whose open was refused.
    uint32_t untracked_ = 0;
    uint32_t refusedOpens_ = 0;  // the opens of refused_, summed
    std::size_t openSlots_ = 0;  // the slots_ that hold one
};

inline ChecksumLookup::~ChecksumLookup() {
    if (slot_ != nullptr) files_->Release(slot_);
}

// The slot's checksum file, as it is in its folder now, read into records.
SlotState ReadChecksumFile(const ChecksumSlot& slot, ChecksumRecords& records);
// Under the lock of the checksum file: what is on disk now, with the slot's
// set-up records in place of theirs, through a new temporary file.
WriteFailure WriteChecksumFile(const ChecksumSlot& slot);

}  // namespace korm::engine
