// What kormscan prints: one line per reported file, a live progress line on
// a terminal, and the summary. Results are words for the demo engine and
// numbers for any other engine.
#pragma once

#include <cstdint>
#include <cstdio>

#include "kormw32.h"

namespace kormscan {

class Report {
public:
    Report(bool demoEngine, bool setup, bool quiet, bool live)
        : demo_(demoEngine), setup_(setup), quiet_(quiet), live_(live) {}

    void Scanned(const KORM_ScanProgress& progress);
    void SetUp(const KORM_SetupProgress& progress);
    // A checksum file that could not be written: named on standard error.
    void Unwritten(const KORM_SetupProgress& progress);

    // Files reported with a result that makes a scan verdict 6, or a setup 2.
    bool SawWorst() const;
    uint32_t Files() const { return files_; }

    void Summary(uint16_t verdict, bool interrupted);
    void ClearLiveLine();

private:
    static constexpr uint32_t kResultSlots = 10;  // 0 to 8, then every other value
    static constexpr uint32_t kKindSlots = 15;    // 0 to 13, then every other value

    void Count(uint16_t kind, uint16_t result);
    void Line(const char* path, uint16_t kind, const char* words, const char* detail);
    void LiveLine(const char* path);
    const char* ScanWords(uint16_t result, char (&number)[16]) const;
    const char* SetupWords(uint16_t result, uint8_t reason, char (&number)[16]) const;
    const char* VerdictWords(uint16_t verdict, char (&number)[24]) const;

    const bool demo_;
    const bool setup_;
    const bool quiet_;
    const bool live_;
    bool liveShown_ = false;
    uint32_t files_ = 0;
    uint32_t results_[kResultSlots] = {};
    uint32_t kinds_[kKindSlots] = {};
};

// The exit status for a batch verdict.
int ExitStatus(bool setup, uint16_t verdict, bool interrupted);

inline constexpr int kExitCannotStart = 5;
inline constexpr int kExitUsage = 6;

}  // namespace kormscan
