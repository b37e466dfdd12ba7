// The loader's entry points. Windows' loader calls DllMain; on the host a
// client calls KORM_HostEntry where the loader would. Each build exports only
// its own (the module definition and the host's export list say which). The
// reason codes are the loader's own: 0 detach, 1 attach, 2 and 3 threads.
#include <cstdint>
#include <mutex>

#include "bridge/entry.h"
#include "kormw32.h"

namespace {

// Like the loader, the host entry counts attaches: the engine is connected
// at the first and let go at the last detach, so a second user of the
// library in the process never switches the engine off for the first.
std::mutex g_entryLock;
uint32_t g_attaches = 0;
void* g_connected = nullptr;  // the instance the engine was connected for

}  // namespace

extern "C" uint32_t KORM_API DllMain(void* instance, uint32_t reason, void* /*reserved*/) {
    return korm::bridge::LibraryEntry(instance, reason) != 0 ? 1 : 0;
}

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
