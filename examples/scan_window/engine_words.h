// Results in words. The library ranks results but never names them: their
// meanings are the engine's. The demo engine that ships with the library
// names itself in its EngineInfo, so its results are shown in words and the
// virus name is read from its ScanReport; any other engine's results are
// shown as numbers.
#pragma once

#include <cstdint>

#include <kormw32.h>

namespace scan_window {

struct Number {
    char text[24];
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

private:
    bool demo_ = false;
};

}  // namespace scan_window
