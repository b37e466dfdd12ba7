// The system thunk variant's wide file functions: the system's where they
// work, else the ANSI ones, in the file functions' code page. Windows 9x
// exports the wide ones as stubs that fail with ERROR_CALL_NOT_IMPLEMENTED.
#include "platform/win32/file_code_page.h"
#include "platform/win32/system_function.h"
#include "platform/win32/wide_files.h"

namespace korm::platform::win32 {
namespace {

SystemFunction<HANDLE(WINAPI*)(LPCWSTR, LPWIN32_FIND_DATAW)> g_findFirst{"kernel32.dll", "FindFirstFileW"};
SystemFunction<BOOL(WINAPI*)(HANDLE, LPWIN32_FIND_DATAW)> g_findNext{"kernel32.dll", "FindNextFileW"};
SystemFunction<HANDLE(WINAPI*)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE)> g_open{
    "kernel32.dll", "CreateFileW"};
SystemFunction<DWORD(WINAPI*)(LPCWSTR, DWORD, LPWSTR, LPWSTR*)> g_fullPath{"kernel32.dll", "GetFullPathNameW"};

// The path as the ANSI functions read it; false when the code page has no
// exact form of it (the ANSI functions could only open another entry).
bool AnsiPath(const wchar_t* wide, char (&path)[MAX_PATH]) {
    if (ExactNarrow(wide, FileCodePage(), path, MAX_PATH) == 0) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    return true;
}

// A name the ANSI search gave, in wide form. Where the code page does not
// define its bytes, each character that fails becomes U+001A (substitute),
// which no Windows name holds: the find layer then tells the entry as one
// that no path names, never opens it under the name a lossy form spells.
template <std::size_t N>
void WideName(UINT codePage, const char* name, wchar_t (&wide)[N]) {
    if (MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, name, -1, wide, static_cast<int>(N)) != 0) return;
    std::size_t length = 0;
    for (const char* at = name; *at != '\0' && length + 1 < N;) {
        const int bytes = IsDBCSLeadByteEx(codePage, static_cast<BYTE>(*at)) && at[1] != '\0' ? 2 : 1;
        if (MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, at, bytes, wide + length, 1) != 1) {
            wide[length] = L'\x1A';
        }
        ++length;
        at += bytes;
    }
    wide[length] = L'\0';
}

void WideFound(const WIN32_FIND_DATAA& found, WIN32_FIND_DATAW& data) {
    data = {};
    data.dwFileAttributes = found.dwFileAttributes;
    data.ftCreationTime = found.ftCreationTime;
    data.ftLastAccessTime = found.ftLastAccessTime;
    data.ftLastWriteTime = found.ftLastWriteTime;
    data.nFileSizeHigh = found.nFileSizeHigh;
    data.nFileSizeLow = found.nFileSizeLow;
    data.dwReserved0 = found.dwReserved0;
    const UINT codePage = FileCodePage();
    WideName(codePage, found.cFileName, data.cFileName);
    WideName(codePage, found.cAlternateFileName, data.cAlternateFileName);
}

}  // namespace

HANDLE FindFirstWide(const wchar_t* pattern, WIN32_FIND_DATAW& data) {
    if (const auto wide = g_findFirst.get()) {
        const HANDLE search = wide(pattern, &data);
        if (search != INVALID_HANDLE_VALUE || !IsStub()) return search;
    }
    char narrow[MAX_PATH];
    WIN32_FIND_DATAA found;
    const HANDLE search = AnsiPath(pattern, narrow) ? FindFirstFileA(narrow, &found) : INVALID_HANDLE_VALUE;
    if (search != INVALID_HANDLE_VALUE) WideFound(found, data);
    return search;
}

// A search that the wide function began goes on with it; the stub fails.
bool FindNextWide(HANDLE search, WIN32_FIND_DATAW& data) {
    if (const auto wide = g_findNext.get()) {
        if (wide(search, &data)) return true;
        if (!IsStub()) return false;
    }
    WIN32_FIND_DATAA found;
    if (!FindNextFileA(search, &found)) return false;
    WideFound(found, data);
    return true;
}

HANDLE OpenWide(const wchar_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
    if (const auto wide = g_open.get()) {
        const HANDLE file = wide(path, access, share, nullptr, disposition, flags, nullptr);
        if (file != INVALID_HANDLE_VALUE || !IsStub()) return file;
    }
    char narrow[MAX_PATH];
    return AnsiPath(path, narrow) ? CreateFileA(narrow, access, share, nullptr, disposition, flags, nullptr)
                                  : INVALID_HANDLE_VALUE;
}

DWORD FullPathWide(const wchar_t* path, DWORD size, wchar_t* full) {
    if (const auto wide = g_fullPath.get()) {
        const DWORD length = wide(path, size, full, nullptr);
        if (length != 0 || !IsStub()) return length;
    }
    char narrow[MAX_PATH];
    char narrowFull[MAX_PATH];
    if (!AnsiPath(path, narrow)) return 0;
    const DWORD length = GetFullPathNameA(narrow, MAX_PATH, narrowFull, nullptr);
    if (length == 0 || length >= MAX_PATH) return 0;
    // Exactly or not at all: a lossy form would be another folder's path.
    const int converted =
        MultiByteToWideChar(FileCodePage(), MB_ERR_INVALID_CHARS, narrowFull, -1, full, static_cast<int>(size));
    return converted > 0 ? static_cast<DWORD>(converted - 1) : 0;
}

}  // namespace korm::platform::win32
