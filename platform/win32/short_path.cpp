// GetShortPathNameA, with generated short names taken only when they name
// the file the long path names: short names made by hashing (Wine's) or
// reused after a rename can be shared by several files, and then opening
// the short form opens another file.
#include <cstring>

#include "platform/platform.h"
#include "platform/win32/windows_api.h"

namespace korm::platform {
namespace {

// Room for a long form whose ANSI text fits a path field; a longer one is
// not compared, and the long path is used.
constexpr DWORD kWideSize = 1024;

// The long form of an ANSI path, in wide characters, read as the system reads
// it; false when it does not convert.
bool WideLongForm(const char* path, wchar_t* longForm) {
    wchar_t wide[MAX_PATH];
    if (MultiByteToWideChar(CP_ACP, 0, path, -1, wide, MAX_PATH) == 0) return false;
    const DWORD length = GetLongPathNameW(wide, longForm, kWideSize);
    return length != 0 && length < kWideSize;
}

bool SameText(const wchar_t* a, const wchar_t* b) {
    return CompareStringOrdinal(a, -1, b, -1, TRUE) == CSTR_EQUAL;
}

// Whether the short form leads back to the file of the long path. Cheapest
// first: the short form back to its long form, against the caller's text.
bool NamesSameFile(const char* longPath, const char* shortPath) {
    wchar_t back[kWideSize];
    wchar_t forward[kWideSize];
    if (!WideLongForm(shortPath, back)) return false;
    wchar_t given[MAX_PATH];
    if (MultiByteToWideChar(CP_ACP, 0, longPath, -1, given, MAX_PATH) != 0 && SameText(back, given)) {
        return true;
    }
    // The caller's text may itself hold short parts or '/': compare long forms.
    return WideLongForm(longPath, forward) && SameText(back, forward);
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
