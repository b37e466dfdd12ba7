// The host stands in for the loader: a client calls this where Windows
// would call DllMain. Like the loader, it counts attaches: the engine is
// connected at the first and let go at the last detach, so a second user of
// the library in the process never switches the engine off for the first.
#include <cstdint>
#include <mutex>

#include "bridge/entry.h"
#include "kormw32.h"

namespace {

std::mutex g_entryLock;
uint32_t g_attaches = 0;
void* g_connected = nullptr;  // the instance the engine was connected for

}  // namespace

extern "C" uint32_t KORM_HostEntry(void* instance, uint32_t reason, void* /*reserved*/) {
    using namespace korm::bridge;
    const std::lock_guard lock(g_entryLock);
    if (reason == kProcessAttach) {
        if (g_attaches != 0) {
            ++g_attaches;
            return LibraryEntry(instance, kThreadAttach);  // the message number only
        }
        const uint32_t connected = LibraryEntry(instance, kProcessAttach);
        if (connected != 0) {
            g_attaches = 1;
            g_connected = instance;
        }
        return connected;
    }
    if (reason == kProcessDetach && g_attaches > 1) {
        --g_attaches;
        return LibraryEntry(instance, kThreadDetach);
    }
    if (reason == kProcessDetach && g_attaches == 1) {
        g_attaches = 0;
        return LibraryEntry(g_connected, kProcessDetach);
    }
    return LibraryEntry(instance, reason);
}
