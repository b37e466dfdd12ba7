#include "walker/dir_entry.h"

#include <cstring>

namespace korm::walker {
namespace {

constexpr uint32_t kSelectingBits = kAttrHidden | kAttrSystem | kAttrDirectory;

bool NameFits(const platform::FoundEntry& found) {
    return std::memchr(found.name, '\0', DirEntry::kNameSize) != nullptr;
}

// Local time of the last write as DOS time and date; a time that cannot be
// converted or expressed gives 0 and 0.
void ToDosStamp(const platform::FileTime& lastWrite, uint16_t& time, uint16_t& date) {
    platform::FileTime local{};
    if (!platform::ToLocalFileTime(lastWrite, local) ||
        !platform::ToDosDateTime(local, date, time)) {
        time = 0;
        date = 0;
    }
}

}  // namespace

bool PassesFilter(uint32_t attributes, int mask) {
    const uint32_t wanted = static_cast<uint32_t>(mask);
    if ((wanted & kAttrVolume) != 0 && (attributes & kAttrVolume) != 0) return true;
    if ((attributes & kSelectingBits) == 0) return true;
    return (attributes & wanted & kSelectingBits) != 0;
}

DirEntry::~DirEntry() {
    CloseEntrySearch(*this);
}

bool DirEntry::IsDotEntry() const {
    return std::strcmp(name_, ".") == 0 || std::strcmp(name_, "..") == 0;
}

int FindFirstEntry(const char* pattern, DirEntry& entry, int mask) {
    CloseEntrySearch(entry);
    entry.mask_ = mask;
    entry.pattern_ = pattern;
    const int result = FindNextEntry(entry);
    entry.pattern_ = nullptr;
    return result;
}

int FindNextEntry(DirEntry& entry) {
    platform::FoundEntry found;
    for (;;) {
        if (entry.search_ == nullptr) {
            // Only the first fetch of a search begins the platform search.
            if (entry.pattern_ == nullptr) return kNoEntry;
            entry.search_ = platform::BeginFind(entry.pattern_, found);
            if (entry.search_ == nullptr) return kNoEntry;
        } else if (!platform::ContinueFind(entry.search_, found)) {
            CloseEntrySearch(entry);
            return kNoEntry;
        }
        if (PassesFilter(found.attributes, entry.mask_)) break;
    }
    // A name too long for the record names nothing: it is told, cut, as one
    // that no path reaches.
    if (!NameFits(found)) {
        found.named = false;
        found.name[DirEntry::kNameSize - 1] = '\0';
    }
    entry.attributes_ = found.attributes;
    ToDosStamp(found.lastWrite, entry.time_, entry.date_);
    entry.size_ = found.sizeLow;
    entry.link_ = found.link;
    entry.named_ = found.named;
    std::memcpy(entry.name_, found.name, std::strlen(found.name) + 1);
    return kEntryFound;
}

void CloseEntrySearch(DirEntry& entry) {
    if (entry.search_ == nullptr) return;
    platform::EndFind(entry.search_);
    entry.search_ = nullptr;
}

}  // namespace korm::walker
