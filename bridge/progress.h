// The progress message that both walkers send.
#pragma once

#include <cstdint>

#include "kormw32.h"

namespace korm::bridge {

// The number RegisterWindowMessageA gave for KORM_BANNER at the latest
// entry-point call; 0 when none.
uint32_t ProgressMessageNumber();
void StoreProgressMessageNumber(uint32_t number);

// Sends the progress message (wParam KORM_PROGRESS_SCAN or _SETUP, lParam
// the record) unless the window or the message number is 0.
void SendProgress(uint32_t window, uint32_t wParam, const void* record);

}  // namespace korm::bridge
