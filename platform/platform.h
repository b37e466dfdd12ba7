// The one interface through which bridge/ and walker/ reach the system.
// Windows (platform/win32): a thin pass to the real API. Host (platform/host):
// a layer of our own that behaves the way the walkers rely on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kormw32.h"

namespace korm::platform {

#if defined(_WIN32)
inline constexpr char kSeparator = '\\';
inline constexpr bool kHasDrives = true;  // "C:NAME" names NAME in drive C's current folder
inline constexpr bool kKindByFullPath = false;  // the engine judges a file's kind by its name
#else
inline constexpr char kSeparator = '/';
inline constexpr bool kHasDrives = false;  // "a:b" is an ordinary name
// A Linux program has no telling name: the engine is asked about the file's
// full path, so it can look at what the file is (its first bytes, its
// execute bits).
inline constexpr bool kKindByFullPath = true;
#endif

// How paths are read: which bytes cut them, and which bytes begin a
// two-byte character whose second byte may look like a separator. Windows:
// '\\' and '/', the lead bytes of the ANSI code page. Host: '/', none
// (its paths are UTF-8, whose bytes never pose as '/').
bool IsSeparator(char c);
bool IsLeadByte(char c);

using ModuleHandle = void*;

// The procedure that UTRegister stores: the engine thunk.
using EngineThunk = uint32_t(KORM_API*)(void* block, uint32_t code, void** translationList);

// A routine named by ordinal: the small-integer form of a name argument.
inline const char* OrdinalName(uint16_t ordinal) {
    return reinterpret_cast<const char*>(static_cast<uintptr_t>(ordinal));
}
inline bool IsOrdinalName(const char* name) {
    return reinterpret_cast<uintptr_t>(name) < 0x10000;
}

// The Universal Thunk's contract: load the engine module, resolve its
// initialisation and dispatch routines, call the first with (callback,
// buffer), store the thunk. Non-zero on success; on failure nothing stays
// loaded. One registration per calling module.
uint32_t UTRegister(ModuleHandle module, const char* engineName, const char* initName,
                    const char* dispatchName, EngineThunk* thunk, void* callback, void* buffer);
void UTUnRegister(ModuleHandle module);

// Whether the engine that module registered opens paths in their long form:
// a 32-bit engine module says so by exporting KormEngineLongPaths. A 16-bit
// engine behind the system's thunk never does and is handed 8.3 paths.
bool EngineTakesLongPaths(ModuleHandle module);

// GetShortPathNameA: the length of the short form without its terminator,
// or the size needed (terminator included) when it does not fit, or 0. A
// short form that names another file than the long one (generated short
// names can collide) is no conversion: 0.
uint32_t ShortPathName(const char* longPath, char* shortPath, uint32_t size);

// RegisterWindowMessageA and SendMessageA on a 32-bit window handle.
uint32_t RegisterMessage(const char* text);
intptr_t SendMessageTo(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Directory enumeration: FindFirstFileA, FindNextFileA, FindClose.
struct FileTime {
    uint32_t low;
    uint32_t high;
};

// Attribute bits the searches add beyond the DOS byte.
inline constexpr uint32_t kAttrDevice = 0x40;         // host: not a file (pipe, socket, device, dangling link)
inline constexpr uint32_t kAttrReparsePoint = 0x400;  // a link, a junction or another reparse point

// name: the name by which a path of the file functions' code page reaches
// the entry. On Windows that is the long name, or the alternate 8.3 name when
// the long one cannot name the entry faithfully (a character outside the code
// page or one no Windows name holds, a trailing dot or space, a device name)
// and the 8.3 name is proven to open this very entry. When neither reaches
// it, named is false and name holds the long name as near as the code page
// renders it: for reports only, never to be opened.
struct FoundEntry {
    uint32_t attributes;
    FileTime lastWrite;
    uint32_t sizeLow;
    bool link;   // a symbolic link or a junction, not other reparse points
    bool named;  // name opens this entry
    char name[KORM_PATH_SIZE];
};

using SearchHandle = void*;  // nullptr: no search

SearchHandle BeginFind(const char* pattern, FoundEntry& entry);
bool ContinueFind(SearchHandle search, FoundEntry& entry);
void EndFind(SearchHandle search);

// Why a search on pattern delivered nothing: its folder is there and
// nothing in it matched, its folder is not there (or is no folder), or its
// folder is there but cannot be read or entered.
enum class SearchFailure { NothingMatched, Missing, Denied };
SearchFailure WhyNothingFound(const char* pattern);

// FileTimeToLocalFileTime and FileTimeToDosDateTime.
bool ToLocalFileTime(const FileTime& utc, FileTime& local);
bool ToDosDateTime(const FileTime& local, uint16_t& date, uint16_t& time);

// What tells one folder from another whatever path reaches it: host, device
// and inode; Windows, volume serial number and file index.
struct FolderIdentity {
    uint64_t volume = 0;
    uint64_t index = 0;
    bool known = false;   // false: the folder did not open; it equals no folder
    bool pseudo = false;  // on a file system whose entries are not files (host: proc, sysfs...)
};

inline bool SameFolder(const FolderIdentity& a, const FolderIdentity& b) {
    return a.known && b.known && a.volume == b.volume && a.index == b.index;
}

// One lookup of the folder a path names, links followed; "" is the current
// folder. The parent's identity (null for none) spares the host its file
// system check where no mount is crossed.
FolderIdentity IdentifyFolder(const char* path, const FolderIdentity* parent);

// A text file read front to back: opened for reading only, shared with other
// readers and writers; a folder does not open.
using FileHandle = void*;  // nullptr: not open

FileHandle OpenForReading(const char* path);
// Bytes read, 0 at the end, -1 on a read error.
int32_t ReadBytes(FileHandle file, void* buffer, uint32_t size);
void CloseFile(FileHandle file);

}  // namespace korm::platform
