// KORM_ScanTarget: scan every path that a target list names.
#include "walker/scan_walk.h"
#include "walker/target_batch.h"

extern "C" uint16_t KORM_API KORM_ScanTarget(const KORM_ScanRequest* request, uint32_t /*reserved*/) {
    using namespace korm::walker;
    return RunTargetBatch<ScanWalk>(*request);
}
