// Directory enumeration and entry times, straight to the system.
#include <cstring>

#include "platform/platform.h"
#include "platform/win32/windows_api.h"

namespace korm::platform {
namespace {

static_assert(sizeof(FoundEntry::name) == sizeof(WIN32_FIND_DATAA::cFileName));

// By the reparse tag: links and junctions, not the reparse points that stand
// for ordinary files and folders (cloud placeholders and the like). Wine
// gives no tag (the record stays zero) for the Unix links it shows.
bool IsLink(const WIN32_FIND_DATAA& data) {
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
    const DWORD tag = data.dwReserved0;
    return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT || tag == 0;
}

void Fill(const WIN32_FIND_DATAA& data, FoundEntry& entry) {
    entry.attributes = data.dwFileAttributes;
    entry.lastWrite = {data.ftLastWriteTime.dwLowDateTime, data.ftLastWriteTime.dwHighDateTime};
    entry.sizeLow = data.nFileSizeLow;
    entry.link = IsLink(data);
    std::memcpy(entry.name, data.cFileName, sizeof entry.name);
}

FILETIME ToSystem(const FileTime& time) {
    return {time.low, time.high};
}

}  // namespace

SearchHandle BeginFind(const char* pattern, FoundEntry& entry) {
    WIN32_FIND_DATAA data = {};
    const HANDLE search = FindFirstFileA(pattern, &data);
    if (search == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    Fill(data, entry);
    return search;
}

bool ContinueFind(SearchHandle search, FoundEntry& entry) {
    WIN32_FIND_DATAA data = {};
    if (!FindNextFileA(search, &data)) {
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
