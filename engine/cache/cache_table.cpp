/*
 * Keeps the cache's records in one vector sorted by key and turns it into the bytes of the cache
 * file and back. Parse checks header, size, digest and key order before it takes any record over,
 * and Serialize writes the same layout. Lookups are binary searches, so Merge and Trim must leave
 * the vector ascending and free of repeated keys. The pointers that lookups return point into that
 * vector: Parse, Merge and Trim can invalidate them.
 */
#include "engine/cache/cache_table.h"

#include <algorithm>
#include <cstring>

#include "engine/cache/key_bytes.h"

namespace korm::cache {
namespace {

// Fifteen characters and the literal's own NUL fill the 16 bytes exactly, so the version number
// starts at offset 16.
constexpr char kMagic[16] = "KORMW32X cache\n";
constexpr uint32_t kFormat = 1;

bool KeyLess(const Record& a, const Record& b) { return std::memcmp(a.key, b.key, kKeySize) < 0; }

}  // namespace

// Without the first check the unsigned subtraction would wrap for a short file. 88 bytes hold one
// record (88 - 32 - 32 = 24), 87 hold none.
std::size_t RecordsFitting(uint64_t bytes) {
    if (bytes < kHeaderSize + kTrailerSize) return 0;
    return static_cast<std::size_t>((bytes - kHeaderSize - kTrailerSize) / kRecordSize);
}

bool Table::Parse(const std::string& bytes) {
    records_.clear();
    if (bytes.size() < kHeaderSize + kTrailerSize || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0 ||
        ReadNumber(bytes.data() + 16, 4) != kFormat || ReadNumber(bytes.data() + 20, 4) != 0) {
        return false;
    }
    const uint64_t count = ReadNumber(bytes.data() + 24, 8);
    // The bound comes first, so a huge count can't overflow the multiplication in FileSizeFor; the
    // equality then rejects trailing or missing bytes.
    if (count > RecordsFitting(bytes.size()) || FileSizeFor(static_cast<std::size_t>(count)) != bytes.size()) {
        return false;
    }
    const std::size_t body = bytes.size() - kTrailerSize;
    engine::Sha256Digest digest;
    if (!Sha256Of(bytes.data(), body, digest) || std::memcmp(digest, bytes.data() + body, kTrailerSize) != 0) {
        return false;
    }
    // Filled aside, so a bad key order further on still leaves records_ empty.
    std::vector<Record> records(static_cast<std::size_t>(count));
    for (std::size_t at = 0; at < records.size(); ++at) {
        const char* const record = bytes.data() + kHeaderSize + at * kRecordSize;
        std::memcpy(records[at].key, record, kKeySize);
        records[at].seen = ReadNumber(record + kKeySize, 8);
        // Strictly ascending: a file in this format never repeats a key.
        if (at > 0 && !KeyLess(records[at - 1], records[at])) return false;
    }
    records_ = std::move(records);
    return true;
}

std::string Table::Serialize() const {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(FileSizeFor(records_.size())));
    bytes.append(kMagic, sizeof kMagic);
    AppendNumber(bytes, kFormat, 4);
    AppendNumber(bytes, 0, 4);
    AppendNumber(bytes, records_.size(), 8);
    for (const Record& record : records_) {
        bytes.append(reinterpret_cast<const char*>(record.key), kKeySize);
        AppendNumber(bytes, record.seen, 8);
    }
    engine::Sha256Digest digest = {};
    Sha256Of(bytes, digest);
    bytes.append(reinterpret_cast<const char*>(digest), kTrailerSize);
    return bytes;
}

Record* Table::Find(const uint8_t (&key)[kKeySize]) { return FindPrefix(key, kKeySize); }

// Padding with zeros gives the smallest key with this prefix, so the search lands on the first
// match. length must not exceed kKeySize.
Record* Table::FindPrefix(const uint8_t* prefix, std::size_t length) {
    uint8_t from[kKeySize] = {};
    std::memcpy(from, prefix, length);
    return FindFrom(from, length);
}

// All 16 bytes of from set where the search starts, but only the first length must match. With
// length 15 and a last byte of 1, a record ending in 0 is passed over and one ending in 3 is
// found.
Record* Table::FindFrom(const uint8_t (&from)[kKeySize], std::size_t length) {
    Record probe = {};
    std::memcpy(probe.key, from, kKeySize);
    const auto found = std::lower_bound(records_.begin(), records_.end(), probe, KeyLess);
    if (found == records_.end() || std::memcmp(found->key, from, length) != 0) return nullptr;
    return &*found;
}

// other may be unsorted and repeat keys, as it is sorted in a copy and duplicates from either side
// are folded below.
void Table::Merge(const std::vector<Record>& other) {
    std::vector<Record> sorted = other;
    std::stable_sort(sorted.begin(), sorted.end(), KeyLess);
    std::vector<Record> merged;
    merged.reserve(records_.size() + sorted.size());
    std::merge(records_.begin(), records_.end(), sorted.begin(), sorted.end(), std::back_inserter(merged), KeyLess);
    // Equal keys are neighbours now: one stays, with the later sighting.
    std::vector<Record> unique;
    unique.reserve(merged.size());
    for (const Record& record : merged) {
        if (!unique.empty() && std::memcmp(unique.back().key, record.key, kKeySize) == 0) {
            unique.back().seen = std::max(unique.back().seen, record.seen);
        } else {
            unique.push_back(record);
        }
    }
    records_ = std::move(unique);
}

void Table::Trim(std::size_t limit) {
    if (records_.size() <= limit) return;
    // The least recently seen go first; then the order of keys again.
    std::vector<Record> kept = records_;
    // Only splits the limit latest from the rest, without a full sort: of sightings 5, 9 and 7
    // with a limit of 2, 9 and 7 stay. Which of several equal sightings at the cut stay is
    // unspecified.
    std::nth_element(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(limit), kept.end(),
                     [](const Record& a, const Record& b) { return a.seen > b.seen; });
    kept.resize(limit);
    std::sort(kept.begin(), kept.end(), KeyLess);
    records_ = std::move(kept);
}

}  // namespace korm::cache
