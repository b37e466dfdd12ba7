// GetShortPathNameA, with a short form taken only when it opens the file the
// long path opens: generated short names (Wine makes them by hashing) can be
// shared by several files, and the find functions and the open path may then
// even resolve the same short name to different files. Only identity is
// sound: the volume and file index of what each path opens.
#include <cstring>
#include <cwchar>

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

bool SameIdentity(const char* longPath, const char* shortPath) {
    Identity ofLong{};
    Identity ofShort{};
    return IdentityOf(longPath, ofLong) && IdentityOf(shortPath, ofShort) && ofLong.volume == ofShort.volume &&
           ofLong.indexHigh == ofShort.indexHigh && ofLong.indexLow == ofShort.indexLow;
}

constexpr DWORD kWideSize = 1024;

// The full path of what the short form opens, without its "\\?\" prefix.
bool OpenedPath(const char* shortPath, wchar_t (&opened)[kWideSize]) {
    const HANDLE file = CreateFileA(shortPath, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const DWORD length = GetFinalPathNameByHandleW(file, opened, kWideSize, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    CloseHandle(file);
    if (length == 0 || length >= kWideSize) return false;
    if (std::wcsncmp(opened, L"\\\\?\\", 4) == 0) std::wmemmove(opened, opened + 4, length - 3);
    return true;
}

// One open in the common case: the short form's file under its own full
// name against the full form of the long path (which, made of long names,
// names one file). Anything else, a long path with short parts in it
// included, is decided by the identity of both.
bool NamesSameFile(const char* longPath, const char* shortPath) {
    wchar_t opened[kWideSize];
    if (!OpenedPath(shortPath, opened)) return false;
    wchar_t wide[MAX_PATH];
    wchar_t full[kWideSize];
    if (MultiByteToWideChar(CP_ACP, 0, longPath, -1, wide, MAX_PATH) != 0) {
        const DWORD length = GetFullPathNameW(wide, kWideSize, full, nullptr);
        // A folder's full form keeps its trailing separator; the opened one does not.
        DWORD compared = length;
        if (compared > 3 && (full[compared - 1] == L'\\' || full[compared - 1] == L'/')) full[--compared] = L'\0';
        if (length != 0 && length < kWideSize && std::wcscmp(full, opened) == 0) return true;
    }
    return SameIdentity(longPath, shortPath);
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
