// The checksum file format, one text line per record between a header and
// a trailer that counts them:
//
//   KORMW32X checksums 1
//   <SHA-256, 64 hex digits> <size> <DOS date> <DOS time> <name>
//   end <number of records>
//
// Anything else, a missing trailer included, makes the file damaged.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "engine/checksums/checksum_file.h"
#include "engine/system/system.h"
#include "engine/system/hold_points.h"
#include "engine/system/text_lines.h"

namespace korm::engine {
namespace {

constexpr char kHeader[] = "KORMW32X checksums 1";
constexpr char kTrailer[] = "end ";
constexpr std::size_t kHexSize = 2 * kSha256Size;
constexpr std::size_t kLineSize = kHexSize + 3 * 21 + kRecordNameSize + 8;

bool StartsWith(const char* line, std::size_t length, const char* prefix) {
    const std::size_t prefixLength = std::strlen(prefix);
    return length >= prefixLength && std::memcmp(line, prefix, prefixLength) == 0;
}

// The next field up to a blank: false when there is none.
bool NextField(const char*& at, const char* end, const char*& field, std::size_t& length) {
    const char* const blank = static_cast<const char*>(std::memchr(at, ' ', static_cast<std::size_t>(end - at)));
    if (blank == nullptr) return false;
    field = at;
    length = static_cast<std::size_t>(blank - at);
    at = blank + 1;
    return true;
}

bool ParseRecord(const char* line, std::size_t length, ChecksumRecord& record) {
    const char* at = line;
    const char* const end = line + length;
    const char* field = nullptr;
    std::size_t fieldLength = 0;
    unsigned long long size = 0, date = 0, time = 0;
    if (!NextField(at, end, field, fieldLength) || fieldLength != kHexSize ||
        !ParseHex(field, fieldLength, record.sha256)) {
        return false;
    }
    if (!NextField(at, end, field, fieldLength) || !ParseDecimal(field, fieldLength, UINT64_MAX, size) ||
        !NextField(at, end, field, fieldLength) || !ParseDecimal(field, fieldLength, 0xFFFF, date) ||
        !NextField(at, end, field, fieldLength) || !ParseDecimal(field, fieldLength, 0xFFFF, time)) {
        return false;
    }
    const std::size_t nameLength = static_cast<std::size_t>(end - at);
    if (nameLength == 0 || nameLength >= kRecordNameSize) return false;
    std::memcpy(record.name, at, nameLength);
    record.name[nameLength] = '\0';
    record.size = size;
    record.date = static_cast<uint16_t>(date);
    record.time = static_cast<uint16_t>(time);
    record.touched = false;
    record.renamed = 0;
    return true;
}

SlotState ReadRecords(std::FILE* file, ChecksumRecords& slot) {
    char line[kLineSize];
    std::size_t length = 0;
    if (ReadLine(file, line, sizeof line, length) != LineRead::Line || std::strcmp(line, kHeader) != 0) {
        return SlotState::Damaged;
    }
    for (;;) {
        if (ReadLine(file, line, sizeof line, length) != LineRead::Line) return SlotState::Damaged;
        if (StartsWith(line, length, kTrailer)) break;
        if (slot.count == kMaxRecords || !ParseRecord(line, length, slot.records[slot.count])) {
            return SlotState::Damaged;
        }
        ++slot.count;
    }
    const std::size_t trailerLength = std::strlen(kTrailer);
    unsigned long long counted = 0;
    if (!ParseDecimal(line + trailerLength, length - trailerLength, kMaxRecords, counted) ||
        counted != slot.count || ReadLine(file, line, sizeof line, length) != LineRead::End) {
        return SlotState::Damaged;
    }
    return SlotState::Loaded;
}

void WriteHex(char* text, const Sha256Digest& digest) {
    constexpr char kDigits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < kSha256Size; ++i) {
        text[2 * i] = kDigits[digest[i] >> 4];
        text[2 * i + 1] = kDigits[digest[i] & 0x0F];
    }
}

}  // namespace

SlotState ReadChecksumFile(const ChecksumSlot& slot, ChecksumRecords& records) {
    records.count = 0;
    bool missing = false;
    std::FILE* const file = OpenChecksumForReading(slot.folder, slot.directory, slot.name, &missing);
    if (file == nullptr) return missing ? SlotState::New : SlotState::Damaged;
    const SlotState state = ReadRecords(file, records);
    std::fclose(file);
    if (state == SlotState::Damaged) records.count = 0;
    return state;
}

WriteFailure WriteChecksumFile(const ChecksumSlot& slot) {
    // Only into the folder that was opened, and only while its path still
    // names it: a folder swapped for a link meanwhile is set up nowhere.
    if (slot.folder.MovedFrom(slot.directory)) return WriteFailure::Moved;
    ChecksumLock lock;
    if (const WriteFailure failure = lock.Lock(slot.folder, slot.directory, slot.name);
        failure != WriteFailure::None) {
        return failure;
    }
    // Another batch may have replaced the file since it was read: its
    // records stay, this batch's set-up ones go in over them.
    const std::unique_ptr<ChecksumRecords> current(new (std::nothrow) ChecksumRecords);
    if (!current) return WriteFailure::Error;
    if (ReadChecksumFile(slot, *current) == SlotState::Damaged) return WriteFailure::Damaged;
    for (std::size_t i = 0; i < slot.table.count; ++i) {
        const ChecksumRecord& record = slot.table.records[i];
        if (record.touched && !current->Store(record)) return WriteFailure::Full;
    }
    // A record whose file is gone now goes; one that another batch set up
    // for a file that is there stays.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < current->count; ++i) {
        char recordPath[kRecordPathSize];
        const ChecksumRecord& record = current->records[i];
        if (RecordPath(slot.directory, record.name, recordPath) && IsGone(recordPath)) continue;
        current->records[kept++] = record;
    }
    current->count = kept;
    TemporaryFile temporary;
    if (const WriteFailure failure = temporary.Create(slot.folder, slot.directory, slot.name);
        failure != WriteFailure::None) {
        return failure;
    }
    char line[kLineSize + 1];
    int length = std::snprintf(line, sizeof line, "%s\n", kHeader);
    temporary.Write(line, static_cast<std::size_t>(length));
    TestHold(HoldPoint::Write);
    for (std::size_t i = 0; i < current->count; ++i) {
        const ChecksumRecord& record = current->records[i];
        WriteHex(line, record.sha256);
        length = std::snprintf(line + kHexSize, sizeof line - kHexSize, " %" PRIu64 " %u %u %s\n", record.size,
                               static_cast<unsigned>(record.date), static_cast<unsigned>(record.time),
                               record.name);
        temporary.Write(line, kHexSize + static_cast<std::size_t>(length));
    }
    length = std::snprintf(line, sizeof line, "%s%u\n", kTrailer, static_cast<unsigned>(current->count));
    temporary.Write(line, static_cast<std::size_t>(length));
    if (slot.folder.MovedFrom(slot.directory)) return WriteFailure::Moved;
    return temporary.Commit(slot.directory, slot.name);
}

}  // namespace korm::engine
