// The cache file's reader. The first byte chooses whether the input is read
// as it is or with its trailing digest made right, so that the checks behind
// the digest (the header, the count, the order of the keys) are reached. A
// file the reader takes must be written back byte for byte, and the table it
// gives must keep its order through a merge and a trim.
#include <algorithm>
#include <cstring>
#include <string>

#include "engine/cache/cache_table.h"
#include "engine/cache/key_bytes.h"
#include "fuzz_input.h"

namespace {

using korm::cache::kKeySize;
using korm::cache::kTrailerSize;
using korm::cache::Record;
using korm::cache::Table;
using korm::fuzz::Check;

bool Ascending(const Table& table) {
    const auto& records = table.Records();
    for (std::size_t at = 1; at < records.size(); ++at) {
        if (std::memcmp(records[at - 1].key, records[at].key, kKeySize) >= 0) return false;
    }
    return true;
}

void FixDigest(std::string& bytes) {
    if (bytes.size() < kTrailerSize) return;
    const std::size_t body = bytes.size() - kTrailerSize;
    korm::engine::Sha256Digest digest = {};
    Check(korm::cache::Sha256Of(bytes.data(), body, digest), "a digest can be taken");
    bytes.replace(body, kTrailerSize, reinterpret_cast<const char*>(digest), kTrailerSize);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    korm::fuzz::FuzzInput input(data, size);
    const bool fixDigest = (input.Byte() & 1) != 0;
    const std::size_t trimTo = input.Byte();
    std::string bytes = input.Rest();
    if (fixDigest) FixDigest(bytes);

    Table table;
    if (!table.Parse(bytes)) {
        Check(table.Size() == 0, "a refused file leaves nothing in the table");
        return 0;
    }
    Check(korm::cache::FileSizeFor(table.Size()) == bytes.size(), "a file is its records and nothing else");
    Check(Ascending(table), "keys are strictly ascending");
    Check(table.Serialize() == bytes, "a file read is written back byte for byte");
    for (const Record& record : table.Records()) {
        uint8_t key[kKeySize];
        std::memcpy(key, record.key, kKeySize);
        const Record* const found = table.Find(key);
        Check(found != nullptr && found->seen == record.seen, "every record is found by its key");
    }

    // Merged with itself nothing changes; trimmed, the most recently seen stay.
    Table merged = table;
    merged.Merge(table.Records());
    Check(merged.Serialize() == bytes, "a merge with the same records changes nothing");
    Table trimmed = table;
    trimmed.Trim(trimTo);
    Check(trimmed.Size() == std::min(trimTo, table.Size()), "a trim keeps as many as asked");
    Check(Ascending(trimmed), "a trimmed table keeps its order");
    uint64_t oldestKept = UINT64_MAX;
    for (const Record& record : trimmed.Records()) oldestKept = std::min(oldestKept, record.seen);
    const auto newer = [oldestKept](const Table& of) {
        return std::count_if(of.Records().begin(), of.Records().end(),
                             [oldestKept](const Record& record) { return record.seen > oldestKept; });
    };
    Check(newer(trimmed) == newer(table), "no record dropped was seen after one kept");
    Table reread;
    Check(reread.Parse(trimmed.Serialize()) && reread.Size() == trimmed.Size(), "a trimmed table is a whole file");
    return 0;
}
