/*
 * Puts the engine's result numbers into words for the list and the status line. Detect has to run
 * first: it compares the marker in the engine's info and sets known_, which the other methods
 * consult before they read a result by the shipped engine's meanings. Without that match, or for a
 * value the tables lack, they print the number. Such texts are built in the caller's Number, so a
 * returned pointer lasts only until that Number is reused or gone.
 */
#include "engine_words.h"

#include <cstdio>
#include <cstring>

#include <kormw32_reports.h>

namespace scan_window {
namespace {

// N is taken from the table itself, so a value past its end gives null instead of a read beyond
// it; an empty entry gives null too.
template <std::size_t N>
const char* Lookup(const char* const (&table)[N], unsigned value) {
    return value < N && table[value][0] != '\0' ? table[value] : nullptr;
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
    KORMX_EngineInfo shipped;
    std::memcpy(&shipped, info, sizeof shipped);
    known_ = std::memcmp(shipped.marker, KORMX_MARKER, sizeof KORMX_MARKER) == 0;
    static constexpr char kEngine[] = "Engine: ";
    std::memcpy(engine_, kEngine, sizeof kEngine);
    // sizeof kEngine counts the terminator, so the description overwrites it at offset 8 and has
    // the remaining 120 of the 128 bytes.
    if (known_) KORMX_DescribeEngine(&shipped, engine_ + sizeof kEngine - 1, sizeof engine_ - (sizeof kEngine - 1));
    else std::snprintf(engine_, sizeof engine_, "%sanother engine than the shipped one", kEngine);
}

const char* EngineWords::ScanResult(uint16_t result, Number& number) const {
    const char* words = known_ ? Lookup(KORMX_SCAN_WORDS, result) : nullptr;
    return words != nullptr ? words : Numbered("result", result, number);
}

const char* EngineWords::SetupResult(uint16_t result, const KORM_SetupReport& report, Number& number) const {
    if (known_ && result == KORMX_SETUP_DONE) return "set up";
    if (known_ && result == KORMX_SETUP_FAILED) {
        KORMX_SetupReport setup;
        std::memcpy(&setup, &report, sizeof setup);
        const char* const words = Lookup(KORMX_REASON_WORDS, setup.reason);
        if (words == nullptr) return "failed";
        std::snprintf(number.text, sizeof number.text, "failed: %s", words);
        return number.text;
    }
    return Numbered("result", result, number);
}

const char* EngineWords::Verdict(bool setup, uint16_t verdict, Number& number) const {
    if (setup && known_) {
        if (verdict == KORMX_SETUP_DONE) return "set up";
        if (verdict == KORMX_SETUP_FAILED) return "setup failed";
        return Numbered("verdict", verdict, number);
    }
    const char* words = known_ ? Lookup(KORMX_VERDICT_WORDS, verdict) : nullptr;
    return words != nullptr ? words : Numbered("verdict", verdict, number);
}

void EngineWords::VirusName(uint16_t result, const KORM_ScanReport& report, char (&name)[64]) const {
    static_assert(sizeof name == KORMX_NAME_SIZE, "one name field");
    name[0] = '\0';
    if (!known_ || result != KORMX_SCAN_INFECTED) return;
    KORMX_ScanReport scan;
    std::memcpy(&scan, &report, sizeof scan);
    std::memcpy(name, scan.virusName, sizeof name);
    // The field may fill all 64 bytes, so the last one is made the terminator.
    name[sizeof name - 1] = '\0';
}

}  // namespace scan_window
