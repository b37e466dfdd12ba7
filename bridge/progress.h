// The per-file record and the progress message that both walkers share.
#pragma once

#include <cstdint>

#include "kormw32.h"

namespace korm::walker {
class DirEntry;
}

namespace korm::bridge {

// The number RegisterWindowMessageA gave for KORM_BANNER at the latest
// entry-point call; 0 when none.
uint32_t ProgressMessageNumber();
void StoreProgressMessageNumber(uint32_t number);

// Time, date, attribute byte and size of the entry, into the record.
void FillFromEntry(KORM_FileRecord& record, const walker::DirEntry& entry);

// Sends the progress message (wParam KORM_PROGRESS_SCAN or _SETUP, lParam
// the record) unless the window or the message number is 0.
void SendProgress(uint32_t window, uint32_t wParam, const void* record);

}  // namespace korm::bridge
