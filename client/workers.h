// Several batches at once in forked workers (host build): the engine opened
// once is shared by copy-on-write, each worker runs units as ordinary
// batches on its one thread and sends their progress here, and this
// process keeps the one report, in the order of one walk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/jobs.h"
#include "client/units.h"

namespace kormscan {

// Where each worker's temporary files go: a folder of its own below
// memory (none: the engine's folder), spilling to one of its own below disk
// when that is full (none: nowhere).
struct WorkerFolders {
    std::string memory;
    std::string disk;
};

// Whether this build has workers at all (the Windows build runs threads).
bool WorkersBuilt();

// As RunUnits, in jobs.workers processes. A worker that ends before its
// unit did is told through jobs.unitLost; the unit runs once more in
// another worker, and what the first told is not told again.
uint16_t RunUnitsInWorkers(const std::vector<Unit>& units, const Jobs& jobs, const WorkerFolders& folders);

}  // namespace kormscan
