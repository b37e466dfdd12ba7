// The host stands in for the loader: a client calls this where Windows
// would call DllMain.
#include "bridge/entry.h"
#include "kormw32.h"

extern "C" uint32_t KORM_HostEntry(void* instance, uint32_t reason, void* /*reserved*/) {
    return korm::bridge::LibraryEntry(instance, reason);
}
