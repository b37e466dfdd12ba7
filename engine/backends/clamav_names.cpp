// What the names that ClamAV gives its findings mean, for the in-process
// backend and for clamd alike.
#include <cstring>

#include "engine/backends/backend.h"

namespace korm::engine {

uint8_t LimitOfClamavName(const char* name) {
    static const char kPrefix[] = "Heuristics.Limits.Exceeded.";
    if (std::strncmp(name, kPrefix, sizeof kPrefix - 1) != 0) return KORMX_LIMIT_NONE;
    const char* const limit = name + sizeof kPrefix - 1;
    static const struct {
        const char* name;
        uint8_t limit;
    } kLimits[] = {
        {"MaxFileSize", KORMX_LIMIT_SIZE}, {"MaxScanSize", KORMX_LIMIT_SIZE},
        {"MaxRecursion", KORMX_LIMIT_NESTING}, {"MaxFiles", KORMX_LIMIT_FILES},
        {"MaxScanTime", KORMX_LIMIT_TIME},
    };
    for (const auto& known : kLimits) {
        if (std::strncmp(limit, known.name, std::strlen(known.name)) == 0) return known.limit;
    }
    return KORMX_LIMIT_OTHER;
}

}  // namespace korm::engine
