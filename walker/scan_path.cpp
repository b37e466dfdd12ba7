// KORM_ScanPath: scan a directory tree, a file or a pattern.
#include "walker/scan_walk.h"

extern "C" uint16_t KORM_API KORM_ScanPath(const KORM_ScanRequest* request, uint32_t /*reserved*/) {
    return korm::walker::RunPathBatch<korm::walker::ScanWalk>(*request);
}
