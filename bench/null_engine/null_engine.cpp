// The null engine: KORMW32X.DLL for the benchmarks. Every request is
// answered at once with 1 (file kind 1, scan and setup result 1), so a walk
// costs only what the library and the platform do.
#include "kormw32_engine.h"

extern "C" {

uint32_t KORM_API KormEngineInit(void* /*callback*/, void* /*buffer*/) {
    return 1;
}

uint32_t KORM_API KormEngineDispatch(void* /*block*/, uint32_t /*code*/) {
    return 1;
}

// As the shipped engine: paths are handed over as the walk built them.
uint32_t KORM_API KormEngineLongPaths() { return 1; }

}  // extern "C"
