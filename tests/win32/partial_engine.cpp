// An engine module that lacks its dispatch routine: the library must not
// load with it.
#include "kormw32_engine.h"

extern "C" uint32_t KORM_API KormEngineInit(void* /*callback*/, void* /*buffer*/) {
    return 1;
}
