// KORM_SetupPath: build the checksum files of a directory tree.
#include "walker/setup_walk.h"

extern "C" uint16_t KORM_API KORM_SetupPath(const KORM_SetupRequest* request, uint32_t /*reserved*/) {
    return korm::walker::RunPathBatch<korm::walker::SetupWalk>(*request);
}
