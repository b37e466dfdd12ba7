// Scanning a file (request 6) and setting it up (request 9).
#include <cstring>

#include "engine/backends/demo/content_scan.h"
#include "kormw32_reports.h"
#include "engine/module/engine_state.h"

namespace korm::engine {
namespace {

const char* FileName(const char* path) { return path + DirectoryLength(path); }

// A file with no record whose content is that of a record whose file is
// gone is that file under its new name: the pair is kept for the folder's
// changes, each record paired once.
bool PairRenamed(ChecksumSlot& slot, const char* name, const FileDigest& digest) {
    const std::size_t nameLength = std::strlen(name);
    if (slot.renameCount == kMaxRenames || nameLength >= kRecordNameSize) return false;
    for (std::size_t i = 0; i < slot.table.count; ++i) {
        ChecksumRecord& record = slot.table.records[i];
        if (record.renamed != 0 || record.size != digest.size ||
            std::memcmp(record.sha256, digest.sha256, kSha256Size) != 0) {
            continue;
        }
        char path[kRecordPathSize];
        if (!RecordPath(slot.directory, record.name, path) || !IsGone(path)) continue;
        std::memcpy(slot.renames[slot.renameCount], name, nameLength + 1);
        record.renamed = static_cast<uint8_t>(++slot.renameCount);
        return true;
    }
    return false;
}

uint32_t Compare(ChecksumSlot& slot, const char* name, const FileDigest& digest, bool pairsRenamed,
                 KORMX_ScanReport& report) {
    if (slot.state == SlotState::Damaged) {
        report.checksumState = KORMX_CHECK_DAMAGED;
        return KORMX_SCAN_CHECKSUMS_DAMAGED;
    }
    std::memcpy(report.sha256, digest.sha256, sizeof report.sha256);
    const ChecksumRecord* const record = slot.table.Find(name);
    if (record == nullptr) {
        const bool renamed = pairsRenamed && PairRenamed(slot, name, digest);
        report.checksumState = renamed ? KORMX_CHECK_RENAMED : KORMX_CHECK_NO_RECORD;
        return KORMX_SCAN_NO_RECORD;
    }
    // Content decides: a copy or a new time zone that keeps the bytes is no change.
    if (record->size != digest.size || std::memcmp(record->sha256, digest.sha256, kSha256Size) != 0) {
        report.checksumState = KORMX_CHECK_CHANGED;
        return KORMX_SCAN_CHANGED;
    }
    report.checksumState = KORMX_CHECK_MATCH;
    return KORMX_SCAN_CLEAN;
}

// The slot that compares the file, or null; the checksum file itself (and
// its temporary and lock files) is never compared. refused: the folder's
// checksum file could not be opened for this batch.
ChecksumLookup ComparingSlot(const char* path, KORMX_ScanReport& report, bool& refused) {
    ChecksumLookup open = State().checksums.ForFile(path);
    refused = open.refused();
    if (State().checksums.IsOpenChecksumFile(path)) {
        refused = false;
        report.checksumState = KORMX_CHECK_SELF;
        return {};
    }
    return open;
}

// What reads a file's content runs outside the engine's lock where the
// backend allows it: each thread reads with its own buffer and digest; a
// checksum slot is read and changed under the lock only, and the request
// holds it meanwhile, so a close on another thread never pulls it away.
template <class Read>
auto Unlocked(std::unique_lock<std::mutex>& lock, bool unlock, Read read) {
    return State().traffic.Unlocked(lock, unlock, read);
}

// A link that the batch does not follow (KORM_WALK_NO_LINKS) is recorded by
// the text it holds, never by its target's size and bytes.
bool RecordsLinkText(const char* path, uint32_t options) {
    uint64_t size = 0;
    Sha256Digest digest;
    return (options & KORM_WALK_NO_LINKS) != 0 && LinkDigest(path, size, digest) != LinkRead::NotLink;
}

// What a checksum record holds for the file: false when it cannot be read.
bool ReadRecordDigest(const char* path, uint32_t options, std::unique_lock<std::mutex>& lock,
                      FileDigest& digest) {
    if ((options & KORM_WALK_NO_LINKS) != 0) {
        switch (LinkDigest(path, digest.size, digest.sha256)) {
            case LinkRead::Read: return digest.filled = true;
            case LinkRead::Failed: return false;
            case LinkRead::NotLink: break;
        }
    }
    const demo::ContentScan scan =
        Unlocked(lock, State().backend->Concurrent(), [&] { return demo::ScanContent(path, nullptr, true); });
    if (!scan.readable) return false;
    digest.size = scan.size;
    std::memcpy(digest.sha256, scan.sha256, sizeof digest.sha256);
    return digest.filled = true;
}

// A file found clean before, in the very same state, is not read again;
// one read whole and found clean now is kept.
Outcome ScanOrServe(Backend& backend, const char* path, Detection& detection, FileDigest* digest,
                    KORMX_ScanReport& report) {
    cache::ResultCache& cache = State().cache;
    if (!cache.Active()) return backend.ScanFile(path, detection, digest, nullptr);
    // What the cache's key stands for no longer holds: it serves nothing more.
    if (backend.KeyLost()) {
        cache.Close();
        return backend.ScanFile(path, detection, digest, nullptr);
    }
    const int64_t began = cache::Now();
    cache::FileState state;
    if (cache::StateOfPath(path, state) && cache.Serves(state)) {
        report.cached = 1;
        return Outcome::Clean;
    }
    cache::ReadState read;
    const Outcome outcome = backend.ScanFile(path, detection, digest, &read);
    if (outcome == Outcome::Clean && read.state.size <= State().largestKept) cache.Remember(read, began);
    return outcome;
}

// The backend judges the content, and hashes it in the same pass where a
// checksum file compares it and the backend can.
Outcome Judge(const char* path, uint32_t options, Detection& detection, FileDigest& digest,
              std::unique_lock<std::mutex>& lock, KORMX_ScanReport& report) {
    const std::shared_ptr<Backend> backend = State().backend;
    bool refused = false;
    const ChecksumLookup open = ComparingSlot(path, report, refused);
    const bool hash = open.slot() != nullptr && open.slot()->state != SlotState::Damaged &&
                      !RecordsLinkText(path, options);
    return Unlocked(lock, backend->Concurrent(),
                    [&] { return ScanOrServe(*backend, path, detection, hash ? &digest : nullptr, report); });
}

uint32_t Scan(const char* path, uint32_t options, KORMX_ScanReport& report, std::unique_lock<std::mutex>& lock) {
    if (!IsTerminated(path, KORM_PATH_SIZE)) return KORMX_SCAN_UNREADABLE;
    Detection detection = {};
    FileDigest digest = {};
    const Outcome outcome = Judge(path, options, detection, digest, lock, report);
    report.daemonEvent = detection.daemonEvent;
    std::memcpy(report.daemonAddress, detection.daemonAddress, sizeof report.daemonAddress);
    if (outcome == Outcome::Infected) {
        std::memcpy(report.virusName, detection.name, sizeof report.virusName);
        report.hitOffset = detection.offset;
        return KORMX_SCAN_INFECTED;
    }
    if (outcome == Outcome::Unreadable || outcome == Outcome::NotWhole) {
        report.engineCode = detection.code;
        report.limit = outcome == Outcome::NotWhole ? detection.limit : uint8_t{KORMX_LIMIT_NONE};
        std::memcpy(report.engineWords, detection.words, sizeof report.engineWords);
        return KORMX_SCAN_UNREADABLE;
    }
    bool refused = false;
    const ChecksumLookup open = ComparingSlot(path, report, refused);
    ChecksumSlot* const slot = open.slot();
    // A file whose checksum file could not be opened was not compared: it
    // is never reported clean.
    if (refused) {
        report.checksumState = KORMX_CHECK_REFUSED;
        return KORMX_SCAN_CHECKSUMS_DAMAGED;
    }
    if (slot == nullptr) return KORMX_SCAN_CLEAN;
    if (slot->state != SlotState::Damaged && !digest.filled && !ReadRecordDigest(path, options, lock, digest)) {
        return KORMX_SCAN_UNREADABLE;
    }
    return Compare(*slot, FileName(path), digest, (options & KORM_SCAN_REPORT_CHANGES) != 0, report);
}

uint8_t Setup(const KORM_FileRecord& file, KORMX_SetupReport& report, std::unique_lock<std::mutex>& lock) {
    if (!IsTerminated(file.path, sizeof file.path)) return KORMX_REASON_BAD_NAME;
    const ChecksumLookup open = State().checksums.ForFile(file.path);
    ChecksumSlot* const slot = open.slot();
    if (slot == nullptr) return KORMX_REASON_NOT_OPEN;
    if (slot->state == SlotState::Damaged) return KORMX_REASON_DAMAGED;
    const char* const name = FileName(file.path);
    const std::size_t nameLength = std::strlen(name);
    if (State().checksums.IsOpenChecksumFile(file.path)) return KORMX_REASON_SELF;
    // A record is one line: a name with a line break cannot be one.
    if (nameLength == 0 || nameLength >= kRecordNameSize || std::strchr(name, '\n') != nullptr) {
        return KORMX_REASON_BAD_NAME;
    }
    FileDigest digest = {};
    if (!ReadRecordDigest(file.path, file.options, lock, digest)) return KORMX_REASON_UNREADABLE;
    // Closed by another thread while the file was read: nowhere to record it.
    if (slot->opens == 0) return KORMX_REASON_NOT_OPEN;
    ChecksumRecord record = {};
    std::memcpy(record.name, name, nameLength + 1);
    record.size = digest.size;
    record.date = file.date;
    record.time = file.time;
    std::memcpy(record.sha256, digest.sha256, kSha256Size);
    record.touched = true;
    if (!slot->table.Store(record)) return KORMX_REASON_FULL;
    slot->changed = true;
    std::memcpy(report.sha256Head, digest.sha256, sizeof report.sha256Head);
    return KORMX_REASON_NONE;
}

}  // namespace

uint32_t ScanFile(KORM_ScanFileBlock& block, std::unique_lock<std::mutex>& lock) {
    const ReachOnce reach;
    KORMX_ScanReport report = {};
    const uint32_t result = Scan(block.file.file.path, block.file.file.options, report, lock);
    std::memcpy(&block.report, &report, sizeof block.report);
    return result;
}

uint32_t SetupFile(KORM_SetupFileBlock& block, std::unique_lock<std::mutex>& lock) {
    const ReachOnce reach;
    KORMX_SetupReport report = {};
    report.reason = Setup(block.file, report, lock);
    std::memcpy(&block.report, &report, sizeof block.report);
    // A setup of every kind meets its own checksum file: not a failure.
    switch (report.reason) {
        case KORMX_REASON_NONE: return KORMX_SETUP_DONE;
        case KORMX_REASON_SELF: return KORMX_SETUP_SELF;
        default: return KORMX_SETUP_FAILED;
    }
}

// The records of a folder whose files are gone, one a request: each paired
// with the name a scan found its content under, or removed.
uint32_t ChecksumChange(KORM_ChecksumChangeBlock& block) {
    block.change = 0;
    std::memset(block.recorded, 0, sizeof block.recorded);
    std::memset(block.renamedTo, 0, sizeof block.renamedTo);
    if (!IsTerminated(block.path, sizeof block.path)) return KORMX_CHANGES_END;
    const ChecksumLookup open = State().checksums.ForFile(block.path);
    const ChecksumSlot* const slot = open.slot();
    if (slot == nullptr || slot->state == SlotState::Damaged) return KORMX_CHANGES_END;
    for (std::size_t i = block.next; i < slot->table.count; ++i) {
        const ChecksumRecord& record = slot->table.records[i];
        char path[kRecordPathSize];
        if (record.renamed == 0 && !(RecordPath(slot->directory, record.name, path) && IsGone(path))) continue;
        std::memcpy(block.recorded, record.name, sizeof block.recorded);
        if (record.renamed != 0) {
            block.change = KORM_CHANGE_RENAMED;
            std::memcpy(block.renamedTo, slot->renames[record.renamed - 1], sizeof block.renamedTo);
        } else {
            block.change = KORM_CHANGE_REMOVED;
        }
        block.next = static_cast<uint32_t>(i + 1);
        return KORMX_CHANGES_ONE;
    }
    return KORMX_CHANGES_END;
}

}  // namespace korm::engine
