// Results in words. The library ranks results but never names them: their
// meanings are the engine module's. The shipped engine module names itself
// in its EngineInfo, and kormw32_reports.h says what its results mean and
// where its ScanReport holds the virus name; with any other engine results
// are shown as numbers.
#pragma once

#include <cstdint>

#include <kormw32.h>

namespace scan_window {

struct Number {
    char text[48];  // "failed: " and the longest reason fit
};

class EngineWords {
public:
    // Asks the engine; call once the library is loaded.
    void Detect();

    // 1 is "nothing found" to the walkers, for a scan and a setup alike.
    static bool IsClean(uint16_t result) { return result == 1; }
    const char* ScanResult(uint16_t result, Number& number) const;
    const char* SetupResult(uint16_t result, const KORM_SetupReport& report, Number& number) const;
    const char* Verdict(bool setup, uint16_t verdict, Number& number) const;
    // The virus name of an infected file, or "".
    void VirusName(uint16_t result, const KORM_ScanReport& report, char (&name)[64]) const;
    // What scans: "Engine: demo, 1 test signature: not a virus scan".
    const char* Engine() const { return engine_; }

private:
    bool known_ = false;
    char engine_[128] = {};
};

}  // namespace scan_window
