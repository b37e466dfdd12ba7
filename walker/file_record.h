// What a walk copies from a directory entry into the record of a file.
#pragma once

#include <cstdint>

#include "kormw32.h"
#include "walker/dir_entry.h"

namespace korm::walker {

// Time, date, attribute byte and size of the entry.
inline void FillFromEntry(KORM_FileRecord& record, const DirEntry& entry) {
    record.time = entry.time();
    record.date = entry.date();
    record.attributes = static_cast<uint8_t>(entry.attributes());
    record.size = entry.size();
}

}  // namespace korm::walker
