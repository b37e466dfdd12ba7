// GetShortPathNameA, with a short form taken only when it opens the file the
// long path opens: generated short names (Wine makes them by hashing) can be
// shared by several files, and the find functions and the open path may then
// even resolve the same short name to different files. Only identity is
// sound: the volume and file index of what each path opens.
#include <cstring>

#include "platform/platform.h"
#include "platform/win32/windows_api.h"

namespace korm::platform {
namespace {

struct Identity {
    DWORD volume;
    DWORD indexHigh;
    DWORD indexLow;
};

// What the path opens, folders included; false when it opens nothing.
bool IdentityOf(const char* path, Identity& identity) {
    const HANDLE file = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION information;
    const bool known = GetFileInformationByHandle(file, &information) != 0;
    CloseHandle(file);
    identity = {information.dwVolumeSerialNumber, information.nFileIndexHigh, information.nFileIndexLow};
    return known;
}

bool NamesSameFile(const char* longPath, const char* shortPath) {
    Identity ofLong{};
    Identity ofShort{};
    return IdentityOf(longPath, ofLong) && IdentityOf(shortPath, ofShort) && ofLong.volume == ofShort.volume &&
           ofLong.indexHigh == ofShort.indexHigh && ofLong.indexLow == ofShort.indexLow;
}

}  // namespace

uint32_t ShortPathName(const char* longPath, char* shortPath, uint32_t size) {
    char converted[MAX_PATH];
    const DWORD length = GetShortPathNameA(longPath, converted, sizeof converted);
    if (length == 0 || length >= sizeof converted) return length;
    if (std::strcmp(converted, longPath) != 0 && !NamesSameFile(longPath, converted)) return 0;
    if (length >= size) return length + 1;
    std::memcpy(shortPath, converted, length + 1);
    return length;
}

}  // namespace korm::platform
