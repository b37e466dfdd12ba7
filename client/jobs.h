// Several batches at once: each worker thread takes the next unit from one
// queue and runs it as an ordinary batch, with a progress window of its
// own. Progress reaches the report one message at a time, and the batches'
// verdicts fold as one walk's do.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "client/console.h"
#include "client/units.h"

namespace kormscan {

using UnitBatch = uint16_t (*)(const Unit& unit, uint32_t window, void* context);

struct Jobs {
    unsigned workers = 1;
    ProgressHandler progress = nullptr;  // called under the report's lock
    void* progressContext = nullptr;
    // Called under the report's lock on a batch's thread when it has ended.
    void (*batchEnded)(void* progressContext) = nullptr;
    UnitBatch batch = nullptr;
    void* batchContext = nullptr;
    bool setup = false;
    std::string checksumName;  // a setup's checksum file name
    // Set once by Ctrl-C: no unit starts after it, and the library's abort
    // is asked again until every batch has ended, since each batch's start
    // clears it.
    const std::atomic<bool>* interrupted = nullptr;
    // Workers only: the worker that ran unit ended before it (why: how),
    // and the unit runs again (again) or is given up as not scanned.
    void (*unitLost)(const Unit& unit, const std::string& why, bool again, void* progressContext) = nullptr;
};

uint16_t RunUnits(const std::vector<Unit>& units, const Jobs& jobs);

// One job per processor, at least one and at most kMaxJobs.
unsigned ProcessorJobs();

}  // namespace kormscan
