// The checksum files of directories (requests 10 and 11): each open file is
// a slot that holds its records from open to close; a slot that was set up
// is written back at its last close.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/demo/system.h"
#include "kormw32.h"

namespace korm::demo {

inline constexpr std::size_t kMaxChecksumFiles = 4;
inline constexpr std::size_t kMaxRecords = 4096;  // per directory
inline constexpr std::size_t kRecordNameSize = 256;
inline constexpr std::size_t kChecksumNameSize = 16;

struct ChecksumRecord {
    char name[kRecordNameSize];
    uint64_t size;
    uint16_t date;
    uint16_t time;
    Sha256Digest sha256;
};

enum class SlotState { Loaded, New, Damaged };

struct ChecksumSlot {
    bool used = false;
    uint32_t opens = 0;
    SlotState state = SlotState::New;
    bool changed = false;  // set up since it was read: written at the last close
    char directory[KORM_PATH_SIZE + 1] = {};  // ends with a separator unless empty
    char name[kChecksumNameSize] = {};
    char shortName[kChecksumNameSize] = {};  // the file's 8.3 name, when it has one
    std::size_t count = 0;
    ChecksumRecord records[kMaxRecords];

    const ChecksumRecord* Find(const char* fileName) const;
    // Adds or replaces the record of the file: false when there is no room.
    bool Store(const ChecksumRecord& record);
};

// Splits a path after its last separator: the directory part keeps it.
std::size_t DirectoryLength(const char* path);

class ChecksumFiles {
public:
    uint32_t Open(const char* directory, const char* name);   // KORMX_CHECKSUMS_*
    uint32_t Close(const char* directory, const char* name);  // KORMX_CHECKSUMS_*
    // The open checksum file of the directory part of path, or null.
    ChecksumSlot* ForFile(const char* path);
    std::size_t OpenCount() const;

private:
    ChecksumSlot* Lookup(const char* directory, const char* name);

    ChecksumSlot slots_[kMaxChecksumFiles];
};

// The new file is written beside the old one under this suffix, then
// renamed over it.
inline constexpr char kTemporarySuffix[] = ".tmp";

// The file of a slot, read and written in the checksum file format.
bool ChecksumPath(const ChecksumSlot& slot, const char* suffix, char* path, std::size_t size);
SlotState ReadChecksumFile(ChecksumSlot& slot);
bool WriteChecksumFile(const ChecksumSlot& slot);

}  // namespace korm::demo
