// The Windows build runs its batches on threads: a process there cannot
// share an engine opened by another.
#include "client/workers.h"

namespace kormscan {

bool WorkersBuilt() { return false; }

uint16_t RunUnitsInWorkers(const std::vector<Unit>& units, const Jobs& jobs, const WorkerFolders&) {
    return RunUnits(units, jobs);
}

}  // namespace kormscan
