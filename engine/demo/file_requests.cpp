// Scanning a file (request 6) and setting it up (request 9).
#include <cstring>

#include "engine/demo/content_scan.h"
#include "kormw32_reports.h"
#include "engine/demo/engine_state.h"

namespace korm::demo {
namespace {

const char* FileName(const char* path) { return path + DirectoryLength(path); }

// Judges a file without a signature hit against its stored record. The damaged state is tested
// first because Scan computes no digest for such a slot, so there is nothing to copy or compare.
uint32_t Compare(const ChecksumSlot& slot, const char* name, const ContentScan& scan,
                 KORMX_ScanReport& report) {
    if (slot.state == SlotState::Damaged) {
        report.checksumState = KORMX_CHECK_DAMAGED;
        return KORMX_SCAN_CHECKSUMS_DAMAGED;
    }
    std::memcpy(report.sha256, scan.sha256, sizeof report.sha256);
    const ChecksumRecord* const record = slot.table.Find(name);
    if (record == nullptr) {
        report.checksumState = KORMX_CHECK_NO_RECORD;
        return KORMX_SCAN_NO_RECORD;
    }
    // Content decides: a copy or a new time zone that keeps the bytes is no change.
    if (record->size != scan.size || std::memcmp(record->sha256, scan.sha256, kSha256Size) != 0) {
        report.checksumState = KORMX_CHECK_CHANGED;
        return KORMX_SCAN_CHANGED;
    }
    report.checksumState = KORMX_CHECK_MATCH;
    return KORMX_SCAN_CLEAN;
}

// A signature hit outranks everything else: it is reported before read errors and before the state
// of the checksum file.
uint32_t Scan(const char* path, KORMX_ScanReport& report) {
    if (!IsTerminated(path, KORM_PATH_SIZE)) return KORMX_SCAN_UNREADABLE;
    const char* const name = FileName(path);
    const ChecksumLookup open = State().checksums.ForFile(path);
    const ChecksumSlot* slot = open.slot;
    if (State().checksums.IsOpenChecksumFile(path)) {
        report.checksumState = KORMX_CHECK_SELF;
        // An open checksum file is searched for signatures but not compared with a record of
        // itself.
        slot = nullptr;
    }
    // The digest is computed only when Compare will use it.
    const bool hash = slot != nullptr && slot->state != SlotState::Damaged;
    const ContentScan scan = ScanContent(path, &State().signatures, hash);
    if (scan.hit != nullptr) {
        std::memcpy(report.virusName, scan.hit->name, sizeof report.virusName);
        report.hitOffset = static_cast<uint32_t>(scan.hitOffset);
        return KORMX_SCAN_INFECTED;
    }
    if (!scan.readable) return KORMX_SCAN_UNREADABLE;
    // A file whose checksum file could not be opened was not compared: it
    // is never reported clean.
    if (open.refused && report.checksumState != KORMX_CHECK_SELF) {
        report.checksumState = KORMX_CHECK_REFUSED;
        return KORMX_SCAN_CHECKSUMS_DAMAGED;
    }
    // Without a slot to compare with, the result rests on the signatures alone.
    if (slot == nullptr) return KORMX_SCAN_CLEAN;
    return Compare(*slot, name, scan, report);
}

// Records the file's present size and digest as the state later scans compare with. The cheap
// refusals come first, so the file is read only when its record has a usable slot and name.
uint8_t Setup(const KORM_FileRecord& file, KORMX_SetupReport& report) {
    if (!IsTerminated(file.path, sizeof file.path)) return KORMX_REASON_BAD_NAME;
    ChecksumSlot* const slot = State().checksums.ForFile(file.path).slot;
    if (slot == nullptr) return KORMX_REASON_NOT_OPEN;
    if (slot->state == SlotState::Damaged) return KORMX_REASON_DAMAGED;
    const char* const name = FileName(file.path);
    const std::size_t nameLength = std::strlen(name);
    // A record is one line: a name with a line break cannot be one.
    if (nameLength == 0 || nameLength >= kRecordNameSize || std::strchr(name, '\n') != nullptr ||
        State().checksums.IsOpenChecksumFile(file.path)) {
        return KORMX_REASON_BAD_NAME;
    }
    // No signatures are passed, so the read cannot stop early at a hit and the digest covers the
    // whole file.
    const ContentScan scan = ScanContent(file.path, nullptr, true);
    if (!scan.readable) return KORMX_REASON_UNREADABLE;
    ChecksumRecord record = {};
    std::memcpy(record.name, name, nameLength + 1);
    record.size = scan.size;
    // Date and time come from the caller's record and are stored only; Compare decides by size and
    // digest.
    record.date = file.date;
    record.time = file.time;
    std::memcpy(record.sha256, scan.sha256, kSha256Size);
    record.touched = true;
    // Fails when the table has no room for another name. The slot is marked changed only after
    // success, so a refused record causes no write at Close.
    if (!slot->table.Store(record)) return KORMX_REASON_FULL;
    slot->changed = true;
    std::memcpy(report.sha256Head, scan.sha256, sizeof report.sha256Head);
    return KORMX_REASON_NONE;
}

}  // namespace

uint32_t ScanFile(KORM_ScanFileBlock& block) {
    KORMX_ScanReport report = {};
    // The report is built in a zeroed local and copied out at the end, so early returns also
    // overwrite whatever the caller's area held.
    const uint32_t result = Scan(block.file.file.path, report);
    std::memcpy(&block.report, &report, sizeof block.report);
    return result;
}

uint32_t SetupFile(KORM_SetupFileBlock& block) {
    KORMX_SetupReport report = {};
    // Setup fills the digest part of the same report on success; the reason is stored once it
    // returns.
    report.reason = Setup(block.file, report);
    std::memcpy(&block.report, &report, sizeof block.report);
    return report.reason == KORMX_REASON_NONE ? KORMX_SETUP_DONE : KORMX_SETUP_FAILED;
}

}  // namespace korm::demo
