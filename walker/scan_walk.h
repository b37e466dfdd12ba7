// What the path scan adds to the shared walk.
#pragma once

#include "walker/walk.h"

namespace korm::walker {

struct ScanWalk {
    using Request = KORM_ScanRequest;
    using Progress = KORM_ScanProgress;

    static constexpr bool kMayNameFiles = true;
    static constexpr bool kRefusesUnnamed = false;
    static constexpr bool kChecksumFileFirst = false;  // the file pass's search begins first
    static constexpr bool kWritesChecksumFiles = false;
    static constexpr uint32_t kDescentBit = KORM_SCAN_RECURSE;
    static constexpr uint32_t kChangesBit = KORM_SCAN_REPORT_CHANGES;
    // What was not scanned: an entry that no path names (never scanned under
    // another's), and whatever the walk passes over.
    static constexpr uint16_t kNotScanned = kResultUnreadable;
    static constexpr uint32_t kProgressForm = KORM_PROGRESS_SCAN;
    static constexpr uint16_t kListUnopened = kVerdictScanListUnopened;

    static KORM_FileRecord& File(Progress& progress) { return progress.file.file; }
    static const char* KindText(const Request& request) { return request.kindText; }

    static bool Selects(uint16_t kind, uint32_t options) {
        return kind != KORM_KIND_OTHER || (options & KORM_SCAN_ALL_KINDS) != 0;
    }

    static uint16_t Handle(Progress& progress) {
        return static_cast<uint16_t>(KORM_ScanFile(&progress.file, &progress.report));
    }

    // The counters count within one directory walk, every such file
    // included: a subfolder's walk starts its own and leaves its parent's.
    struct Counters {
        uint32_t count2to4 = 0;
        uint32_t count5 = 0;
    };
    static Counters SaveCounters(const Progress& progress) { return {progress.file.count2to4, progress.file.count5}; }
    static void RestoreCounters(Progress& progress, const Counters& counters) {
        progress.file.count2to4 = counters.count2to4;
        progress.file.count5 = counters.count5;
    }

    static uint16_t FoldFile(uint16_t verdict, Progress& progress) {
        const uint16_t result = progress.result;
        if (result >= 2 && result <= 4) ++progress.file.count2to4;
        if (result == 5) ++progress.file.count5;
        return FoldScanResult(verdict, result);
    }

    // A subdirectory's or a list entry's verdict.
    static uint16_t FoldVerdict(uint16_t verdict, uint16_t nested) {
        return FoldScanVerdict(verdict, nested);
    }
};

}  // namespace korm::walker
