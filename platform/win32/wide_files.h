// The wide file functions the find layer and the identity check use. The
// library calls the system's own; the system thunk variant, whose oldest
// targets (Windows 9x) have only failing stubs of them, takes them where
// they work and otherwise the ANSI ones, in the file functions' code page: a
// name that code page cannot spell is then not found by its long name, and
// the caller reports it as not scanned.
#pragma once

#include "platform/win32/windows_api.h"

namespace korm::platform::win32 {

HANDLE FindFirstWide(const wchar_t* pattern, WIN32_FIND_DATAW& data);
bool FindNextWide(HANDLE search, WIN32_FIND_DATAW& data);
// CreateFileW with no security attributes and no template.
HANDLE OpenWide(const wchar_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags);
DWORD FullPathWide(const wchar_t* path, DWORD size, wchar_t* full);

}  // namespace korm::platform::win32
