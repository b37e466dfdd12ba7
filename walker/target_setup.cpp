// KORM_SetupTarget: set up every directory that a target list names.
#include "walker/setup_walk.h"
#include "walker/target_batch.h"

extern "C" uint16_t KORM_API KORM_SetupTarget(const KORM_SetupRequest* request, uint32_t /*reserved*/) {
    using namespace korm::walker;
    return RunTargetBatch<SetupWalk>(*request);
}
