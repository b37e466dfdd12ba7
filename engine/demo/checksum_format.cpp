// The checksum file format, one text line per record between a header and
// a trailer that counts them:
//
//   KORMW32X checksums 1
//   <SHA-256, 64 hex digits> <size> <DOS date> <DOS time> <name>
//   end <number of records>
//
// Anything else, a missing trailer included, makes the file damaged.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "engine/demo/checksum_file.h"
#include "engine/demo/system.h"
#include "engine/demo/text_lines.h"

namespace korm::demo {
namespace {

constexpr char kHeader[] = "KORMW32X checksums 1";
constexpr char kTrailer[] = "end ";
constexpr std::size_t kHexSize = 2 * kSha256Size;
// Each of the three numbers gets 21 characters: 20 digits for the largest 64-bit value and a
// blank. With 64 hex digits this makes 64 + 63 + 256 + 8 = 391.
constexpr std::size_t kLineSize = kHexSize + 3 * 21 + kRecordNameSize + 8;

bool StartsWith(const char* line, std::size_t length, const char* prefix) {
    const std::size_t prefixLength = std::strlen(prefix);
    return length >= prefixLength && std::memcmp(line, prefix, prefixLength) == 0;
}

// The next field up to a blank: false when there is none.
bool NextField(const char*& at, const char* end, const char*& field, std::size_t& length) {
    const char* const blank = static_cast<const char*>(std::memchr(at, ' ', static_cast<std::size_t>(end - at)));
    // On failure the position and the field stay as they were; on success the position moves past
    // the blank, ready for the next call.
    if (blank == nullptr) return false;
    field = at;
    length = static_cast<std::size_t>(blank - at);
    at = blank + 1;
    return true;
}

// Reads four fields that each end in a blank and takes the rest as the name, so a name may itself
// hold blanks: after the time, "my file.txt" is kept whole. On failure the record may be partly
// filled.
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
    // An empty name is damage, and so is one that would leave no room for the terminator.
    if (nameLength == 0 || nameLength >= kRecordNameSize) return false;
    std::memcpy(record.name, at, nameLength);
    record.name[nameLength] = '\0';
    record.size = size;
    record.date = static_cast<uint16_t>(date);
    record.time = static_cast<uint16_t>(time);
    return true;
}

// Appends records to the slot until the trailer. The caller must have set the count to zero,
// because the trailer is compared with it.
SlotState ReadRecords(std::FILE* file, ChecksumSlot& slot) {
    char line[kLineSize];
    std::size_t length = 0;
    if (ReadLine(file, line, sizeof line, length) != LineRead::Line || std::strcmp(line, kHeader) != 0) {
        return SlotState::Damaged;
    }
    for (;;) {
        if (ReadLine(file, line, sizeof line, length) != LineRead::Line) return SlotState::Damaged;
        // The trailer is tested before the line is parsed. No valid record can be mistaken for it,
        // since a record starts with hex digits and 'n' is not one.
        if (StartsWith(line, length, kTrailer)) break;
        if (slot.count == kMaxRecords || !ParseRecord(line, length, slot.records[slot.count])) {
            return SlotState::Damaged;
        }
        // The record is parsed in place but counts only from here on, so a half-parsed one stays
        // outside the count.
        ++slot.count;
    }
    const std::size_t trailerLength = std::strlen(kTrailer);
    unsigned long long counted = 0;
    // After three records the trailer must read "end 3" and be the last line; a different number
    // or a further line makes the file damaged.
    if (!ParseDecimal(line + trailerLength, length - trailerLength, kMaxRecords, counted) ||
        counted != slot.count || ReadLine(file, line, sizeof line, length) != LineRead::End) {
        return SlotState::Damaged;
    }
    return SlotState::Loaded;
}

void WriteHex(std::FILE* file, const Sha256Digest& digest) {
    for (const uint8_t byte : digest) std::fprintf(file, "%02x", byte);
}

}  // namespace

bool ChecksumPath(const ChecksumSlot& slot, const char* suffix, char* path, std::size_t size) {
    const int length = std::snprintf(path, size, "%s%s%s", slot.directory, slot.name, suffix);
    return length >= 0 && static_cast<std::size_t>(length) < size;
}

SlotState ReadChecksumFile(ChecksumSlot& slot) {
    slot.count = 0;
    char path[KORM_PATH_SIZE + kChecksumNameSize + 8];
    if (!ChecksumPath(slot, "", path, sizeof path)) return SlotState::Damaged;
    // Cleared so that an ENOENT left by an earlier call cannot make a file that failed to open for
    // another reason look new.
    errno = 0;
    std::FILE* const file = OpenRegularFile(path);
    if (file == nullptr) return errno == ENOENT ? SlotState::New : SlotState::Damaged;
    const SlotState state = ReadRecords(file, slot);
    std::fclose(file);
    // Records read before the damage was found are dropped, so a damaged slot holds none.
    if (state == SlotState::Damaged) slot.count = 0;
    return state;
}

bool WriteChecksumFile(const ChecksumSlot& slot) {
    char path[KORM_PATH_SIZE + kChecksumNameSize + 8];
    char temporary[KORM_PATH_SIZE + kChecksumNameSize + 8];
    if (!ChecksumPath(slot, "", path, sizeof path) ||
        !ChecksumPath(slot, kTemporarySuffix, temporary, sizeof temporary)) {
        return false;
    }
    // Opening with "wb" empties a temporary file left from before and keeps line ends as a single
    // newline on every platform.
    std::FILE* const file = std::fopen(temporary, "wb");
    if (file == nullptr) return false;
    std::fprintf(file, "%s\n", kHeader);
    for (std::size_t i = 0; i < slot.count; ++i) {
        const ChecksumRecord& record = slot.records[i];
        WriteHex(file, record.sha256);
        std::fprintf(file, " %" PRIu64 " %u %u %s\n", record.size, static_cast<unsigned>(record.date),
                     static_cast<unsigned>(record.time), record.name);
    }
    std::fprintf(file, "%s%u\n", kTrailer, static_cast<unsigned>(slot.count));
    // The writes above are not checked one by one: ferror reports whether any of them failed. The
    // data is flushed before the rename, so that the new name does not stand for contents still
    // unwritten.
    const bool flushed = !std::ferror(file) && FlushToDisk(file);
    // Closed in a statement of its own so that it happens even when the flush failed, and before
    // the file is renamed or removed.
    const bool closed = std::fclose(file) == 0;
    if (!flushed || !closed || !RenameOver(temporary, path)) {
        // The rename is the last step that can fail, so up to here the old checksum file is
        // untouched and only the temporary one has to go.
        std::remove(temporary);
        return false;
    }
    return true;
}

}  // namespace korm::demo
