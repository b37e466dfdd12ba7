// What the engine module needs from the system beyond standard C: path
// separators, how the file system compares names, a SHA-256 from the
// platform's crypto library, safe opens of files to read, and which thread
// calls.
// One source per build: system_posix.cpp, system_win32.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "kormw32_reports.h"
#if !defined(_WIN32)
#include "platform/host/long_path.h"
#endif

namespace korm::cache {
struct ReadState;
}

namespace korm::engine {

inline constexpr std::size_t kSha256Size = 32;
using Sha256Digest = uint8_t[kSha256Size];

// Inline: every request walks its path with them.
#if defined(_WIN32)
inline constexpr char kSeparator = '\\';
inline bool IsSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }
// The first byte of a double-byte character (a code page such as 932),
// whose second byte may be that of '\\'.
bool IsLeadByte(char c);
#else
inline constexpr char kSeparator = '/';
inline bool IsSeparator(char c) { return c == '/'; }
inline bool IsLeadByte(char /*c*/) { return false; }
#endif

// Equal names as the file system sees them: without case on Windows.
bool SameName(const char* a, const char* b);

// Whether two directory texts that differ name one directory (one may be
// the short form of the other); the host's texts name one only when equal.
bool SameDirectory(const char* a, const char* b);

// The last part of a path's short 8.3 form, or the empty text when it has
// none of its own (the host has no short names).
void ShortLastPart(const char* path, char* name, std::size_t size);

// Loads the crypto provider once; false when SHA-256 is not available.
bool StartCrypto();

// One digest at a time on each thread.
bool BeginSha256();
void UpdateSha256(const uint8_t* bytes, std::size_t size);
bool FinishSha256(Sha256Digest& digest);

// Opens a regular file for reading in binary; anything else (a folder, a
// named pipe, a device, a file of a pseudo file system) is never opened, so
// no open has side effects and no read can wait forever.
std::FILE* OpenRegularFile(const char* path);

// Reads up to size of the first bytes of a regular file opened as
// OpenRegularFile opens it (got: how many, fewer only at its end), and tells
// whether it may be run by someone: any of its execute bits on the host;
// Windows has none (its programs are known by name and content). Failed: it
// opened, but a read failed before its end, so got says nothing of it.
// watched, where given, is filled as a backend fills it: the file's state,
// when it was the same before the first byte and after the last.
enum class HeadRead { Unopened, Read, Failed };
HeadRead ReadHead(const char* path, uint8_t* bytes, std::size_t size, std::size_t& got, bool& executable,
                  cache::ReadState* watched);

// Where path is a symbolic link: the length and SHA-256 of the text it
// holds (where it points, never its target's bytes). Windows: never a link.
enum class LinkRead { NotLink, Read, Failed };
LinkRead LinkDigest(const char* path, uint64_t& size, Sha256Digest& digest);

// What reading a boot sector's or a memory image's source gave.
struct SourceRead {
    uint8_t error = KORMX_READ_DONE;     // KORMX_READ_*
    uint8_t source = KORMX_SOURCE_NONE;  // KORMX_SOURCE_*
    std::size_t got = 0;                 // fewer than asked at the end of the source
};

// Reads up to size bytes from offset of a regular file or a block device,
// opened without following a link and without waiting: a link, a named
// pipe, a socket or a folder is never read.
SourceRead ReadSource(const char* path, uint64_t offset, uint8_t* bytes, std::size_t size);

// Whether nothing is at path any more (a link to nothing is something): a
// file that cannot be looked at for another reason is not gone.
bool IsGone(const char* path);

// The long form of a path that reaches the engine in its short 8.3 form;
// false where names have no short form or the path has no long one.
bool LongPathOf(const char* path, char* longPath, std::size_t size);

// For as long as it lives, a request reaches a path past the system's limit
// once (host), however often it looks at the file; Windows takes its paths
// whole.
#if defined(_WIN32)
struct ReachOnce {
    ReachOnce() {}
};
#else
using platform::host::ReachOnce;
#endif

// The calling thread: a batch runs on its caller's thread.
using ThreadKey = uint64_t;
ThreadKey CurrentThread();

// Has prepare run in the parent just before every fork of the process, for
// as long as the module is loaded; the Windows build has no fork.
void BeforeEveryFork(void (*prepare)());

}  // namespace korm::engine
