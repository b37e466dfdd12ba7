/*
 * Reads a file once, in chunks, and can both search it for signatures and compute its SHA-256 in
 * that single pass. Each chunk is hashed, then searched together with the tail carried over from
 * the one before; the first hit ends the read. The window and the digest are shared by all calls,
 * so only one scan may run at a time.
 */
#include "engine/demo/content_scan.h"

#include <cstdio>
#include <cstring>

#include "engine/demo/system.h"
#include "engine/demo/test_hold.h"

namespace korm::demo {
namespace {

constexpr std::size_t kChunk = 64 * 1024;
// The tail of the previous chunk stays in front of the next, so a signature
// that spans two reads is found.
uint8_t g_window[kMaxSignature + kChunk];

// The first position in bytes where pattern starts, or size.
std::size_t Find(const uint8_t* bytes, std::size_t size, const uint8_t* pattern,
                 std::size_t length) {
    if (length > size) return size;
    const std::size_t last = size - length;
    for (std::size_t at = 0; at <= last;) {
        // Only starts that leave room for the whole pattern are looked at: 10 bytes and a pattern
        // of 4 give starts 0 to 6.
        const void* first = std::memchr(bytes + at, pattern[0], last - at + 1);
        if (first == nullptr) return size;
        at = static_cast<std::size_t>(static_cast<const uint8_t*>(first) - bytes);
        if (std::memcmp(bytes + at, pattern, length) == 0) return at;
        ++at;
    }
    return size;
}

// The earliest hit in the window, or null.
const Signature* Search(const SignatureList& signatures, std::size_t size, std::size_t& at) {
    const Signature* hit = nullptr;
    at = size;
    for (std::size_t i = 0; i < signatures.Count(); ++i) {
        const Signature& signature = signatures.At(i);
        const std::size_t found = Find(g_window, size, signature.bytes, signature.length);
        // Strictly less, so of two signatures that start at the same place the earlier one in the
        // list is reported.
        if (found < at) {
            at = found;
            hit = &signature;
        }
    }
    return hit;
}

}  // namespace

ContentScan ScanContent(const char* path, const SignatureList* signatures, bool hash) {
    ContentScan scan;
    std::FILE* const file = OpenRegularFile(path);
    if (file == nullptr) return scan;
    if ((hash && !BeginSha256()) || !TestHold(HoldPoint::Read)) {
        std::fclose(file);
        return scan;
    }
    // One byte less than the longest signature is enough: a signature lying wholly in the tail was
    // already found in the previous window.
    const std::size_t keep = signatures != nullptr ? signatures->LongestLength() - 1 : 0;
    std::size_t carried = 0;
    for (;;) {
        const std::size_t got = std::fread(g_window + carried, 1, kChunk, file);
        if (got == 0) break;
        // Only the new bytes are hashed; the carried ones went into the digest with the previous
        // read.
        if (hash) UpdateSha256(g_window + carried, got);
        const std::size_t size = carried + got;
        if (signatures != nullptr) {
            std::size_t at = 0;
            if (const Signature* hit = Search(*signatures, size, at)) {
                scan.hit = hit;
                // The window starts carried bytes before the current read. With 65536 bytes done,
                // 7 carried and a hit at 3, the offset is 65532.
                scan.hitOffset = scan.size - carried + at;
                break;
            }
        }
        scan.size += got;
        carried = size < keep ? size : keep;
        // After a short read the two ranges can overlap (10 bytes with 7 kept move from 3 to 0),
        // hence memmove.
        std::memmove(g_window, g_window + size - carried, carried);
    }
    scan.readable = !std::ferror(file);
    std::fclose(file);
    // A hit leaves part of the file unread, so its digest would not describe the file; zeros are
    // returned instead of a partial value.
    if (hash && (scan.hit != nullptr || !FinishSha256(scan.sha256))) {
        std::memset(scan.sha256, 0, sizeof scan.sha256);
    }
    return scan;
}

}  // namespace korm::demo
