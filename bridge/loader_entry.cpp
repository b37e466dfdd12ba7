// The loader's entry points. Windows' loader calls DllMain; on the host a
// client calls KORM_HostEntry where the loader would. Each build exports only
// its own (the module definition and the host's export list say which). The
// reason codes are the loader's own: 0 detach, 1 attach, 2 and 3 threads.
#include <cstdint>

#include "bridge/entry.h"
#include "kormw32.h"

extern "C" uint32_t KORM_API DllMain(void* instance, uint32_t reason, void* /*reserved*/) {
    return korm::bridge::LibraryEntry(instance, reason) != 0 ? 1 : 0;
}

extern "C" uint32_t KORM_HostEntry(void* instance, uint32_t reason, void* /*reserved*/) {
    return korm::bridge::LibraryEntry(instance, reason);
}
