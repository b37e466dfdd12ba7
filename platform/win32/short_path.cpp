// GetShortPathNameA, with a short form taken only when it opens the file the
// long path opens: generated short names (Wine makes them by hashing) can be
// shared by several files, and the find functions and the open path may then
// even resolve the same short name to different files. Only identity is
// sound: the volume and file index of what each path opens, both read
// through the wide functions in the file functions' code page.
#include <cstring>

#include "platform/platform.h"
#include "platform/win32/file_identity.h"
#include "platform/win32/windows_api.h"

namespace korm::platform {
namespace {

bool NamesSameFile(const char* longPath, const char* shortPath) {
    win32::FileIdentity ofLong{};
    win32::FileIdentity ofShort{};
    return win32::IdentityOf(longPath, ofLong) && win32::IdentityOf(shortPath, ofShort) && ofLong == ofShort;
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
