// Directory search with DOS attribute masks over the platform's find
// functions. A DirEntry starts not begun and closes its search when it is
// destroyed, so no search outlives its walk.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace korm::walker {

inline constexpr uint32_t kAttrReadOnly = 0x01;
inline constexpr uint32_t kAttrHidden = 0x02;
inline constexpr uint32_t kAttrSystem = 0x04;
inline constexpr uint32_t kAttrVolume = 0x08;
inline constexpr uint32_t kAttrDirectory = 0x10;
inline constexpr uint32_t kAttrArchive = 0x20;
inline constexpr uint32_t kAttrDevice = platform::kAttrDevice;

// The masks the walkers use.
inline constexpr int kMaskPathTest = 0x27;  // files; directories only if hidden or system
inline constexpr int kMaskFiles = 0x37;     // every entry
inline constexpr int kMaskSubdirs = 0x17;   // every entry

inline constexpr int kEntryFound = 0;
inline constexpr int kNoEntry = -1;

// The DOS selection: whether an entry with these attributes passes the mask.
bool PassesFilter(uint32_t attributes, int mask);

class DirEntry {
public:
    static constexpr unsigned kNameSize = 256;

    DirEntry() = default;
    ~DirEntry();
    DirEntry(const DirEntry&) = delete;
    DirEntry& operator=(const DirEntry&) = delete;

    uint32_t size() const { return size_; }
    uint32_t attributes() const { return attributes_; }
    uint16_t time() const { return time_; }
    uint16_t date() const { return date_; }
    const char* name() const { return name_; }
    bool IsDirectory() const { return (attributes_ & kAttrDirectory) != 0; }
    // Neither a file nor a folder: never offered to the engine.
    bool IsSpecial() const { return (attributes_ & kAttrDevice) != 0; }
    // A symbolic link or a junction.
    bool IsLink() const { return link_; }
    // "." or "..": the walkers never descend into them.
    bool IsDotEntry() const;
    bool SearchOpen() const { return search_ != nullptr; }
    // Whether name() opens this entry. An entry that no path can name (on
    // Windows: no faithful spelling and no proven 8.3 name) is delivered
    // all the same, with its name as near as the code page renders it, so
    // the walk tells that it was not scanned.
    bool IsNamed() const { return named_; }

private:
    friend int FindFirstEntry(const char* pattern, DirEntry& entry, int mask);
    friend int FindNextEntry(DirEntry& entry);
    friend void CloseEntrySearch(DirEntry& entry);

    platform::SearchHandle search_ = nullptr;
    int mask_ = 0;
    const char* pattern_ = nullptr;  // only while FindFirstEntry runs
    uint32_t size_ = 0;
    uint32_t attributes_ = 0;
    uint16_t time_ = 0;
    uint16_t date_ = 0;
    bool link_ = false;
    bool named_ = true;
    char name_[kNameSize] = {};
};

// 0 (kEntryFound) when an entry was delivered, -1 (kNoEntry) when none was;
// after -1 no search is open on the record.
int FindFirstEntry(const char* pattern, DirEntry& entry, int mask);
int FindNextEntry(DirEntry& entry);
void CloseEntrySearch(DirEntry& entry);

}  // namespace korm::walker
