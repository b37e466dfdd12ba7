// Directory enumeration and entry times. The wide search sees each name as
// it is, so the layer can tell whether the file functions' code page spells
// it faithfully, and prove an 8.3 name before it stands in for a long one.
#include <cstring>
#include <cwchar>
#include <initializer_list>
#include <new>

#include "platform/platform.h"
#include "platform/win32/file_code_page.h"
#include "platform/win32/file_identity.h"
#include "platform/win32/wide_files.h"
#include "platform/win32/windows_api.h"

namespace korm::platform {
namespace {

static_assert(sizeof(FoundEntry::name) == sizeof(WIN32_FIND_DATAA::cFileName));

// Room for a full literal form: "\\?\UNC\" and a folder of a 259-byte path.
constexpr std::size_t kWideSize = 2 * MAX_PATH;

// One search: the system's handle, and its folder in wide form (as the
// pattern names it: empty, "C:", or ending with a separator), where an 8.3
// name is proven.
struct Search {
    HANDLE handle = INVALID_HANDLE_VALUE;
    UINT codePage = CP_ACP;
    std::size_t folderLength = 0;
    wchar_t folder[MAX_PATH] = {};
};

// The parts one after the other; false when they do not fit.
bool Join(wchar_t (&path)[kWideSize], std::initializer_list<const wchar_t*> parts) {
    std::size_t length = 0;
    for (const wchar_t* part : parts) {
        const std::size_t partLength = std::wcslen(part);
        if (length + partLength >= kWideSize) return false;
        std::wmemcpy(path + length, part, partLength);
        length += partLength;
    }
    path[length] = L'\0';
    return true;
}

bool IsDeviceStem(const char* stem, std::size_t length) {
    static constexpr const char* kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* device : kDevices) {
        if (std::strlen(device) == length && std::strncmp(stem, device, length) == 0) return true;
    }
    // COM1 to COM9, LPT1 to LPT9.
    return length == 4 && (std::strncmp(stem, "COM", 3) == 0 || std::strncmp(stem, "LPT", 3) == 0) &&
           stem[3] >= '1' && stem[3] <= '9';
}

// Names the ANSI path functions read as devices: bare, with an extension,
// and with blanks or dots before it ("com1 .com", "CON .txt").
bool IsDeviceName(const char* name) {
    char stem[8] = {};
    std::size_t length = 0;
    for (; name[length] != '\0' && name[length] != '.'; ++length) {
        if (length + 1 == sizeof stem) return false;
        const char c = name[length];
        stem[length] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    while (length > 0 && (stem[length - 1] == ' ' || stem[length - 1] == '.')) --length;
    return IsDeviceStem(stem, length);
}

// Whether a name can be one part of a Windows path at all. Wine shows Linux
// names as they are: "a*b", "q?x", even "x\y", whose backslash a path would
// read as a separator (and so would its 8.3 name, "X\Y~~XF3").
bool IsWindowsName(const wchar_t* name) {
    for (const wchar_t* at = name; *at != L'\0'; ++at) {
        if (*at < 0x20 || std::wcschr(L"\\/:*?\"<>|", *at) != nullptr) return false;
    }
    return name[0] != L'\0';
}

bool IsDotName(const wchar_t* name) { return std::wcscmp(name, L".") == 0 || std::wcscmp(name, L"..") == 0; }

// The name in the code page, only when that names the entry faithfully: no
// character replaced or mapped to a look-alike, none a path would cut at,
// no trailing dot or space (the path functions strip them from every part),
// and for a file no device name (a device name is read as a device only in
// a path's last part, and the walk only ever names a folder followed by a
// separator).
bool FaithfulName(const wchar_t* wide, UINT codePage, bool isFolder, char* name, int size) {
    if (!IsWindowsName(wide)) return false;
    const int length = win32::ExactNarrow(wide, codePage, name, size);
    if (length <= 1) return false;
    if (IsDotName(wide)) return true;
    const char last = name[length - 2];
    return last != '.' && last != ' ' && (isFolder || !IsDeviceName(name));
}

// The long name as near as the code page renders it, for reports.
void ShownName(const wchar_t* wide, UINT codePage, char* name, int size) {
    const DWORD flags = codePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    if (WideCharToMultiByte(codePage, flags, wide, -1, name, size, nullptr, nullptr) != 0) return;
    // Before Windows 2000 there is no best-fit flag.
    if (GetLastError() != ERROR_INVALID_FLAGS ||
        WideCharToMultiByte(codePage, 0, wide, -1, name, size, nullptr, nullptr) == 0) {
        name[0] = '\0';
    }
}

// The entry's own path, taken literally ("\\?\": no device name, no blank
// or dot stripped, no 8.3 name resolved), so it opens what the search found.
bool LiteralPath(const Search& search, const wchar_t* name, wchar_t (&path)[kWideSize]) {
    wchar_t full[kWideSize];
    const DWORD length = win32::FullPathWide(search.folderLength != 0 ? search.folder : L".", kWideSize, full);
    if (length == 0 || length >= kWideSize) return false;
    const wchar_t* prefix = L"";
    const wchar_t* rest = full;
    if (std::wcsncmp(full, L"\\\\?\\", 4) == 0 || std::wcsncmp(full, L"\\\\.\\", 4) == 0) {
        // Already literal, or a device namespace path: as it is.
    } else if (std::wcsncmp(full, L"\\\\", 2) == 0) {
        prefix = L"\\\\?\\UNC\\";
        rest = full + 2;
    } else {
        prefix = L"\\\\?\\";
    }
    const bool separated = full[length - 1] == L'\\' || full[length - 1] == L'/';
    return Join(path, {prefix, rest, separated ? L"" : L"\\", name});
}

// Whether the 8.3 name, in the folder as a path of the walk names it, opens
// the very entry the search found: Wine makes 8.3 names by hashing, so two
// entries can share one, and a file may even be called by another's.
bool ProvenAlternate(const Search& search, const wchar_t* name, const wchar_t* alternate) {
    wchar_t literal[kWideSize];
    wchar_t named[kWideSize];
    win32::FileIdentity found{};
    win32::FileIdentity opened{};
    return IsWindowsName(name) && LiteralPath(search, name, literal) && Join(named, {search.folder, alternate}) &&
           win32::IdentityOf(literal, found) && win32::IdentityOf(named, opened) && found == opened;
}

// By the reparse tag: links and junctions, not the reparse points that stand
// for ordinary files and folders (cloud placeholders and the like). Wine
// gives no tag (the record stays zero) for the Unix links it shows.
bool IsLink(const WIN32_FIND_DATAW& data) {
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
    const DWORD tag = data.dwReserved0;
    return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT || tag == 0;
}

void Fill(const Search& search, const WIN32_FIND_DATAW& data, FoundEntry& entry) {
    entry.attributes = data.dwFileAttributes;
    entry.lastWrite = {data.ftLastWriteTime.dwLowDateTime, data.ftLastWriteTime.dwHighDateTime};
    entry.sizeLow = data.nFileSizeLow;
    entry.link = IsLink(data);
    entry.named = true;
    const int size = static_cast<int>(sizeof entry.name);
    const bool isFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (FaithfulName(data.cFileName, search.codePage, isFolder, entry.name, size)) return;
    if (data.cAlternateFileName[0] != L'\0' &&
        FaithfulName(data.cAlternateFileName, search.codePage, isFolder, entry.name, size) &&
        ProvenAlternate(search, data.cFileName, data.cAlternateFileName)) {
        return;
    }
    entry.named = false;
    ShownName(data.cFileName, search.codePage, entry.name, size);
}

// The folder part of a wide pattern: up to its last separator, or a drive.
std::size_t FolderLength(const wchar_t* pattern) {
    std::size_t length = 0;
    for (std::size_t i = 0; pattern[i] != L'\0'; ++i) {
        if (pattern[i] == L'\\' || pattern[i] == L'/') length = i + 1;
    }
    if (length == 0 && pattern[0] != L'\0' && pattern[1] == L':') length = 2;
    return length;
}

FILETIME ToSystem(const FileTime& time) {
    return {time.low, time.high};
}

}  // namespace

// The pattern is read as the ANSI functions read it, in their code page.
SearchHandle BeginFind(const char* pattern, FoundEntry& entry) {
    auto* const search = new (std::nothrow) Search;
    if (search == nullptr) return nullptr;
    search->codePage = win32::FileCodePage();
    wchar_t widePattern[MAX_PATH];
    WIN32_FIND_DATAW data = {};
    if (MultiByteToWideChar(search->codePage, 0, pattern, -1, widePattern, MAX_PATH) == 0 ||
        (search->handle = win32::FindFirstWide(widePattern, data)) == INVALID_HANDLE_VALUE) {
        delete search;
        return nullptr;
    }
    search->folderLength = FolderLength(widePattern);
    std::wmemcpy(search->folder, widePattern, search->folderLength);
    search->folder[search->folderLength] = L'\0';
    Fill(*search, data, entry);
    return search;
}

bool ContinueFind(SearchHandle handle, FoundEntry& entry) {
    const auto* const search = static_cast<const Search*>(handle);
    WIN32_FIND_DATAW data = {};
    if (!win32::FindNextWide(search->handle, data)) {
        return false;
    }
    Fill(*search, data, entry);
    return true;
}

void EndFind(SearchHandle handle) {
    auto* const search = static_cast<Search*>(handle);
    FindClose(search->handle);
    delete search;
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
