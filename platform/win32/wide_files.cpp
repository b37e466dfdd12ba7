// The library's wide file functions: the system's own.
#include "platform/win32/wide_files.h"

namespace korm::platform::win32 {

// Passes each call straight to the Windows function behind it, so failure values and GetLastError
// reach the caller unchanged.
HANDLE FindFirstWide(const wchar_t* pattern, WIN32_FIND_DATAW& data) { return FindFirstFileW(pattern, &data); }

bool FindNextWide(HANDLE search, WIN32_FIND_DATAW& data) { return FindNextFileW(search, &data) != 0; }

HANDLE OpenWide(const wchar_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
    return CreateFileW(path, access, share, nullptr, disposition, flags, nullptr);
}

// A result of size or more means full was too small; it then counts the terminator too.
DWORD FullPathWide(const wchar_t* path, DWORD size, wchar_t* full) {
    return GetFullPathNameW(path, size, full, nullptr);
}

}  // namespace korm::platform::win32
