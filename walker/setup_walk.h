// What the path setup adds to the shared walk.
#pragma once

#include "walker/walk.h"

namespace korm::walker {

struct SetupWalk {
    using Request = KORM_SetupRequest;
    using Progress = KORM_SetupProgress;

    // The path is always a directory; without a checksum file name there is
    // nothing to build.
    static constexpr bool kMayNameFiles = false;
    static constexpr bool kRefusesUnnamed = true;
    static constexpr bool kChecksumFileFirst = true;
    static constexpr bool kWritesChecksumFiles = true;
    static constexpr uint32_t kDescentBit = KORM_SETUP_RECURSE;
    static constexpr uint32_t kChangesBit = 0;  // a setup tells no changes
    // What was not scanned: an entry that no path names (never scanned under
    // another's), and whatever the walk passes over.
    static constexpr uint16_t kNotScanned = kVerdictSetupFailed;
    static constexpr uint32_t kProgressForm = KORM_PROGRESS_SETUP;
    static constexpr uint16_t kListUnopened = kVerdictSetupFailed;

    static KORM_FileRecord& File(Progress& progress) { return progress.file; }
    static const char* KindText(const Request&) { return nullptr; }

    static bool Selects(uint16_t kind, uint32_t options) {
        return (kind >= 1 && kind <= 5) || (options & KORM_SETUP_ALL_KINDS) != 0;
    }

    static uint16_t Handle(Progress& progress) {
        return static_cast<uint16_t>(KORM_SetupFile(&progress.file, &progress.report));
    }

    // A setup counts nothing per directory.
    struct Counters {};
    static Counters SaveCounters(const Progress&) { return {}; }
    static void RestoreCounters(Progress&, const Counters&) {}

    static uint16_t FoldFile(uint16_t verdict, const Progress& progress) {
        return FoldSetupVerdict(verdict, progress.result);
    }

    static uint16_t FoldVerdict(uint16_t verdict, uint16_t nested) {
        return FoldSetupVerdict(verdict, nested);
    }
};

}  // namespace korm::walker
