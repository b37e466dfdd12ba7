// Directory enumeration and entry times, straight to the system.
#include <cstring>

#include "platform/platform.h"
#include "platform/win32/windows_api.h"

namespace korm::platform {
namespace {

static_assert(sizeof(FoundEntry::name) == sizeof(WIN32_FIND_DATAA::cFileName));

// Names the ANSI path functions read as devices, bare or with an extension.
bool IsDeviceName(const char* name) {
    static constexpr const char* kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    char stem[8] = {};
    std::size_t length = 0;
    for (; name[length] != '\0' && name[length] != '.'; ++length) {
        if (length + 1 == sizeof stem) return false;
        const char c = name[length];
        stem[length] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    for (const char* device : kDevices) {
        if (std::strcmp(stem, device) == 0) return true;
    }
    // COM1 to COM9, LPT1 to LPT9.
    return length == 4 && (std::strncmp(stem, "COM", 3) == 0 || std::strncmp(stem, "LPT", 3) == 0) &&
           stem[3] >= '1' && stem[3] <= '9';
}

// The ANSI form of a name, only when it names the entry faithfully: no
// character replaced or mapped to a look-alike, no trailing dot or space
// (the path functions strip them from every part), and for a file no device
// name (a device name is read as a device only in a path's last part, and
// the walk only ever names a folder followed by a separator).
bool FaithfulAnsi(const wchar_t* wide, bool isFolder, char* name, int size) {
    // A UTF-8 code page holds every name and takes neither flag nor report.
    static const bool utf8 = GetACP() == CP_UTF8;
    BOOL lossy = FALSE;
    const int length = utf8 ? WideCharToMultiByte(CP_UTF8, 0, wide, -1, name, size, nullptr, nullptr)
                            : WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, name, size,
                                                  nullptr, &lossy);
    if (length <= 1 || lossy) return false;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return true;
    const char last = name[length - 2];
    return last != '.' && last != ' ' && (isFolder || !IsDeviceName(name));
}

void Fill(const WIN32_FIND_DATAW& data, FoundEntry& entry) {
    entry.attributes = data.dwFileAttributes;
    entry.lastWrite = {data.ftLastWriteTime.dwLowDateTime, data.ftLastWriteTime.dwHighDateTime};
    entry.sizeLow = data.nFileSizeLow;
    const int size = static_cast<int>(sizeof entry.name);
    const bool isFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (FaithfulAnsi(data.cFileName, isFolder, entry.name, size)) return;
    if (data.cAlternateFileName[0] != L'\0' && FaithfulAnsi(data.cAlternateFileName, isFolder, entry.name, size)) {
        return;
    }
    entry.name[0] = '\0';
}

FILETIME ToSystem(const FileTime& time) {
    return {time.low, time.high};
}

}  // namespace

// The wide search sees each name as it is, so the layer can tell whether its
// ANSI form is faithful; the pattern is read as the ANSI functions read it.
SearchHandle BeginFind(const char* pattern, FoundEntry& entry) {
    wchar_t widePattern[MAX_PATH];
    if (MultiByteToWideChar(CP_ACP, 0, pattern, -1, widePattern, MAX_PATH) == 0) return nullptr;
    WIN32_FIND_DATAW data;
    const HANDLE search = FindFirstFileW(widePattern, &data);
    if (search == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    Fill(data, entry);
    return search;
}

bool ContinueFind(SearchHandle search, FoundEntry& entry) {
    WIN32_FIND_DATAW data;
    if (!FindNextFileW(search, &data)) {
        return false;
    }
    Fill(data, entry);
    return true;
}

void EndFind(SearchHandle search) {
    FindClose(search);
}

bool ToLocalFileTime(const FileTime& utc, FileTime& local) {
    const FILETIME from = ToSystem(utc);
    FILETIME to;
    if (!FileTimeToLocalFileTime(&from, &to)) {
        return false;
    }
    local = {to.dwLowDateTime, to.dwHighDateTime};
    return true;
}

bool ToDosDateTime(const FileTime& local, uint16_t& date, uint16_t& time) {
    const FILETIME from = ToSystem(local);
    WORD dosDate = 0;
    WORD dosTime = 0;
    if (!FileTimeToDosDateTime(&from, &dosDate, &dosTime)) {
        return false;
    }
    date = dosDate;
    time = dosTime;
    return true;
}

}  // namespace korm::platform
