// What a walk passes over, told to a caller that asked for it with
// KORM_WALK_REPORT_SKIPPED; every other caller hears nothing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korm::walker {

// Sends a KORM_SkippedRecord for the path head + tail (as much of it as
// fits the record) to the request's window, when its options ask for it.
void ReportSkipped(uint32_t options, uint32_t window, uint16_t reason, const char* head,
                   std::size_t headLength, const char* tail = "");

}  // namespace korm::walker
