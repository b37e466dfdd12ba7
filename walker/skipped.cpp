/*
 * Joins two pieces of a passed-over path into one zeroed record and sends it to the window,
 * provided the options ask for it. A path too long for the record is cut, while its length field
 * keeps the full count.
 */
#include "walker/skipped.h"

#include <cstring>

#include "bridge/progress.h"
#include "kormw32.h"

namespace korm::walker {

void ReportSkipped(uint32_t options, uint32_t window, uint16_t reason, const char* head,
                   std::size_t headLength, const char* tail) {
    if ((options & KORM_WALK_REPORT_SKIPPED) == 0) return;
    KORM_SkippedRecord record = {};
    const std::size_t tailLength = std::strlen(tail);
    constexpr std::size_t kRoom = sizeof record.path - 1;
    const std::size_t headPart = headLength < kRoom ? headLength : kRoom;
    // The head takes room first; as headPart never exceeds kRoom, the subtraction cannot wrap.
    const std::size_t tailPart = tailLength < kRoom - headPart ? tailLength : kRoom - headPart;
    std::memcpy(record.path, head, headPart);
    std::memcpy(record.path + headPart, tail, tailPart);
    record.length = static_cast<uint32_t>(headLength + tailLength);
    record.reason = reason;
    bridge::SendProgress(window, KORM_PROGRESS_SKIPPED, &record);
}

}  // namespace korm::walker
