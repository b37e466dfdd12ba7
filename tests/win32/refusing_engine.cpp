// An engine module whose initialisation refuses: the library must not load
// with it.
#include "kormw32_engine.h"

extern "C" uint32_t KORM_API KormEngineInit(void* /*callback*/, void* /*buffer*/) {
    return 0;
}

extern "C" uint32_t KORM_API KormEngineDispatch(void* /*block*/, uint32_t /*code*/) {
    return 0;
}
