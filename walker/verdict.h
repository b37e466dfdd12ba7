// How results fold into a batch verdict: the ranking of the installed
// header, so that a client folding several batches agrees with the walks.
#pragma once

#include <cstdint>

#include "kormw32.h"

namespace korm::walker {

inline constexpr uint16_t kVerdictClean = 1;
inline constexpr uint16_t kVerdictScanListUnopened = 6;
inline constexpr uint16_t kVerdictSetupFailed = 2;
// The scan result of a file that could not be read, and the verdict of a
// scan that passed over anything: not everything was scanned.
inline constexpr uint16_t kResultUnreadable = KORM_VERDICT_NOT_SCANNED;

// A directory's or a list entry's verdict folded into the verdict so far.
inline uint16_t FoldScanVerdict(uint16_t verdict, uint16_t result) { return KORM_FoldScanVerdict(verdict, result); }

// A file's scan result: 7 and 8 count as 6.
inline uint16_t FoldScanResult(uint16_t verdict, uint16_t result) { return KORM_FoldScanResult(verdict, result); }

// Setups: 2 once any result is 2.
inline uint16_t FoldSetupVerdict(uint16_t verdict, uint16_t result) { return KORM_FoldSetupVerdict(verdict, result); }

}  // namespace korm::walker
