#include "bridge/progress.h"

#include "platform/platform.h"
#include "walker/dir_entry.h"

namespace korm::bridge {

void FillFromEntry(KORM_FileRecord& record, const walker::DirEntry& entry) {
    record.time = entry.time();
    record.date = entry.date();
    record.attributes = static_cast<uint8_t>(entry.attributes());
    record.size = entry.size();
}

void SendProgress(uint32_t window, uint32_t wParam, const void* record) {
    // Read anew for every message: the entry point may rewrite it.
    const uint32_t message = ProgressMessageNumber();
    // The broadcast handle would hand this process's addresses to every
    // top-level window: it is no window.
    if (window == 0 || window == KORM_WINDOW_BROADCAST || message == 0) return;
    // The result is the window's business.
    platform::SendMessageTo(window, message, wParam, reinterpret_cast<intptr_t>(record));
}

}  // namespace korm::bridge
