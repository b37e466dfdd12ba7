// How results fold into a batch verdict. A scan verdict is ranked 6, 2, 3,
// 4, 5, 1; any other value ranks below 1 and never changes a verdict.
#pragma once

#include <cstdint>

#include "kormw32.h"

namespace korm::walker {

inline constexpr uint16_t kVerdictClean = 1;
inline constexpr uint16_t kVerdictScanListUnopened = 6;
inline constexpr uint16_t kVerdictSetupFailed = 2;
// A scan that passed over a path, a folder, a file or a list entry.
inline constexpr uint16_t kVerdictNotScanned = KORM_VERDICT_NOT_SCANNED;

constexpr int ScanRank(uint16_t verdict) {
    switch (verdict) {
        case 6: return 5;
        case 2: return 4;
        case 3: return 3;
        case 4: return 2;
        case 5: return 1;
        default: return 0;
    }
}

// A directory's or a list entry's verdict folded into the verdict so far.
constexpr uint16_t FoldScanVerdict(uint16_t verdict, uint16_t result) {
    return ScanRank(result) > ScanRank(verdict) ? result : verdict;
}

// A file's scan result: 7 and 8 count as 6.
constexpr uint16_t FoldScanResult(uint16_t verdict, uint16_t result) {
    return FoldScanVerdict(verdict, result == 7 || result == 8 ? 6 : result);
}

// Setups: 2 once any result is 2.
constexpr uint16_t FoldSetupVerdict(uint16_t verdict, uint16_t result) {
    return result == kVerdictSetupFailed ? kVerdictSetupFailed : verdict;
}

}  // namespace korm::walker
