// What a path opens, told apart by identity rather than by name.
#pragma once

#include <cstdint>

namespace korm::platform::win32 {

struct FileIdentity {
    uint64_t volume;  // volume serial number
    uint64_t index;   // file index
    bool folder;
};

// The identity of what the path opens, folders included (backup semantics),
// links and junctions followed; false when it opens nothing, or nothing on
// a disk (a device). The ANSI form reads the path in the file functions'
// code page; both open through the wide functions.
bool IdentityOf(const wchar_t* path, FileIdentity& identity);
bool IdentityOf(const char* path, FileIdentity& identity);

inline bool operator==(const FileIdentity& a, const FileIdentity& b) {
    return a.volume == b.volume && a.index == b.index;
}

}  // namespace korm::platform::win32
