// What the demo engine needs from the system beyond standard C: path
// separators, how the file system compares names, a SHA-256 from the
// platform's crypto library, and a durable replace of one file by another.
// One source per build: system_posix.cpp, system_win32.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace korm::demo {

inline constexpr std::size_t kSha256Size = 32;
using Sha256Digest = uint8_t[kSha256Size];

bool IsSeparator(char c);
// The first byte of a double-byte character (Windows, a code page such as
// 932), whose second byte may be that of '\\'; never on the host.
bool IsLeadByte(char c);
inline constexpr char kSeparator =
#if defined(_WIN32)
    '\\';
#else
    '/';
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

// One digest at a time: the engine serves one request at a time.
bool BeginSha256();
void UpdateSha256(const uint8_t* bytes, std::size_t size);
bool FinishSha256(Sha256Digest& digest);

// Opens a regular file for reading in binary; anything else (a folder, a
// named pipe, a device) does not open, so no read can wait forever.
std::FILE* OpenRegularFile(const char* path);

// Flushes the file's data to the disk before it is closed and renamed, so
// a crash leaves either the old file or the whole new one.
bool FlushToDisk(std::FILE* file);
// Puts source in the place of target, replacing it in one step.
bool RenameOver(const char* source, const char* target);

}  // namespace korm::demo
