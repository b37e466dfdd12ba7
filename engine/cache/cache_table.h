// The cache's records and the bytes of its file. A record is a digest of a
// file's state and of the engine that found it clean (its last byte may
// carry what the file's first bytes told), and when it was last seen: it
// names no path and holds nothing that could be turned back into one.
//
// File: a 32-byte header ("KORMW32X cache\n", a NUL, the format version, 0,
// the number of records, all little-endian), the records in ascending order
// of their keys, each 16 bytes of key and 8 of the time it was last seen
// (seconds since 1970), and the SHA-256 of everything before it. Anything
// else is a damaged file: none of it is trusted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace korm::cache {

inline constexpr std::size_t kKeySize = 16;
inline constexpr std::size_t kHeaderSize = 32;
inline constexpr std::size_t kRecordSize = kKeySize + 8;
inline constexpr std::size_t kTrailerSize = 32;

struct Record {
    uint8_t key[kKeySize];
    uint64_t seen;
};

// The records a file of this many bytes holds at most; 0 when none fits.
std::size_t RecordsFitting(uint64_t bytes);
inline uint64_t FileSizeFor(std::size_t records) { return kHeaderSize + records * kRecordSize + kTrailerSize; }

// Sorted by key, each key once.
class Table {
public:
    // False for anything but a whole, well-formed file; the table is then empty.
    bool Parse(const std::string& bytes);
    std::string Serialize() const;

    // The record of key, or null.
    Record* Find(const uint8_t (&key)[kKeySize]);
    // The first record whose key starts with these bytes, or null.
    Record* FindPrefix(const uint8_t* prefix, std::size_t length);
    // The first record at or after from whose key starts with from's first length bytes, or null.
    Record* FindFrom(const uint8_t (&from)[kKeySize], std::size_t length);
    // Adds the records of other; of a key in both the later sighting stays.
    void Merge(const std::vector<Record>& other);
    // Keeps the limit most recently seen.
    void Trim(std::size_t limit);

    std::size_t Size() const { return records_.size(); }
    const std::vector<Record>& Records() const { return records_; }

private:
    std::vector<Record> records_;
};

}  // namespace korm::cache
