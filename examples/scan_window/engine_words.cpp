#include "engine_words.h"

#include <cstdio>
#include <cstring>

namespace scan_window {
namespace {

// What the demo engine writes (its README documents the records).
constexpr char kDemoMarker[] = "KORMW32X demo engine";
constexpr uint16_t kInfected = 6;
constexpr uint16_t kSetupFailed = 2;
constexpr std::size_t kVirusNameSize = 64;  // ScanReport bytes 0 to 63
constexpr std::size_t kReasonOffset = 0;    // SetupReport byte 0

const char* const kScanWords[] = {nullptr, "clean", "changed", "checksum file damaged", "unreadable",
                                  "no record", "infected"};
const char* const kVerdictWords[] = {nullptr, "clean", "changed files", "damaged checksum file",
                                     "unreadable files", "files without a checksum record", "infected"};
const char* const kReasonWords[] = {"failed", "failed: no checksum file open", "failed: unreadable",
                                    "failed: checksum file damaged", "failed: checksum file full",
                                    "failed: name cannot be recorded"};

template <std::size_t N>
const char* Lookup(const char* const (&table)[N], unsigned value) {
    return value < N ? table[value] : nullptr;
}

const char* Numbered(const char* what, unsigned value, Number& number) {
    std::snprintf(number.text, sizeof number.text, "%s %u", what, value);
    return number.text;
}

}  // namespace

void EngineWords::Detect() {
    // The engine fills EngineInfo in place and its size is the engine's:
    // give any engine room enough.
    alignas(8) static uint8_t info[4096];
    std::memset(info, 0, sizeof info);
    KORM_GetInfo(reinterpret_cast<KORM_EngineInfo*>(info));
    demo_ = std::memcmp(info, kDemoMarker, sizeof kDemoMarker) == 0;
}

const char* EngineWords::ScanResult(uint16_t result, Number& number) const {
    const char* words = demo_ ? Lookup(kScanWords, result) : nullptr;
    return words != nullptr ? words : Numbered("result", result, number);
}

const char* EngineWords::SetupResult(uint16_t result, const KORM_SetupReport& report, Number& number) const {
    if (demo_ && result == 1) return "set up";
    if (demo_ && result == kSetupFailed) {
        const char* words = Lookup(kReasonWords, report.bytes[kReasonOffset]);
        return words != nullptr ? words : kReasonWords[0];
    }
    return Numbered("result", result, number);
}

const char* EngineWords::Verdict(bool setup, uint16_t verdict, Number& number) const {
    if (setup && demo_) return verdict == 1 ? "set up" : verdict == 2 ? "setup failed" : Numbered("verdict", verdict, number);
    const char* words = demo_ ? Lookup(kVerdictWords, verdict) : nullptr;
    return words != nullptr ? words : Numbered("verdict", verdict, number);
}

void EngineWords::VirusName(uint16_t result, const KORM_ScanReport& report, char (&name)[64]) const {
    static_assert(sizeof name == kVirusNameSize, "one name field");
    name[0] = '\0';
    if (!demo_ || result != kInfected) return;
    std::memcpy(name, report.bytes, kVirusNameSize);
    name[kVirusNameSize - 1] = '\0';
}

}  // namespace scan_window
