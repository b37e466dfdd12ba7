/*
 * Searches bytes for signatures and, for a file, can hash them in the same pass. ScanContent reads
 * chunk by chunk until the end, a hit or the limit, and settles hit, cut and digest only after the
 * loop; ScanBytes feeds one buffer, with no hash or limit. Both take the hit through TakeHit.
 */
#include "engine/backends/demo/content_scan.h"

#include <cstdio>
#include <cstring>

#include "engine/system/system.h"
#include "engine/system/hold_points.h"

namespace korm::demo {
namespace {

constexpr std::size_t kChunk = 64 * 1024;
// One per thread: files are read side by side.
thread_local uint8_t t_chunk[kChunk];

// The earliest hit of a search that has ended.
void TakeHit(const SignatureAutomaton::Search& search, const SignatureList& signatures, ContentScan& scan) {
    if (search.Found().signature < 0) return;
    scan.hit = &signatures.At(static_cast<std::size_t>(search.Found().signature));
    scan.hitOffset = search.Found().start;
}

}  // namespace

ContentScan ScanBytes(const uint8_t* bytes, std::size_t size, const SignatureList& signatures) {
    ContentScan scan;
    SignatureAutomaton::Search search(&signatures.Automaton());
    search.Feed(bytes, size);
    scan.readable = true;
    scan.size = size;
    TakeHit(search, signatures, scan);
    return scan;
}

ContentScan ScanContent(const char* path, const SignatureList* signatures, bool hash, uint64_t sizeLimit,
                        cache::ReadState* read) {
    ContentScan scan;
    std::FILE* const file = engine::OpenRegularFile(path);
    if (file == nullptr) return scan;
    cache::ReadWatch watch(read);
    watch.Begin(file);
    if ((hash && !engine::BeginSha256()) || !engine::TestHold(engine::HoldPoint::Read)) {
        std::fclose(file);
        return scan;
    }
    const SignatureAutomaton* const automaton = signatures != nullptr ? &signatures->Automaton() : nullptr;
    SignatureAutomaton::Search search(automaton);
    // Stays false without signatures, which keeps the null pointer from being used after the loop.
    bool searching = automaton != nullptr;
    for (;;) {
        std::size_t got = std::fread(t_chunk, 1, kChunk, file);
        if (got == 0) break;
        // With a limit of 100000 the second full chunk is trimmed from 65536 to 34464 bytes. A
        // file of exactly the limit is not cut.
        if (sizeLimit != 0 && scan.size + got > sizeLimit) {
            got = static_cast<std::size_t>(sizeLimit - scan.size);
            scan.cut = true;
        }
        // Counted before the search, so after a hit size includes the whole last chunk.
        scan.size += got;
        if (hash) engine::UpdateSha256(t_chunk, got);
        if ((searching && !search.Feed(t_chunk, got)) || scan.cut) break;
    }
    // fread gives 0 at the end and on an error alike; ferror tells them apart while the file is
    // still open.
    scan.readable = !std::ferror(file);
    watch.End(file);
    std::fclose(file);
    if (searching) TakeHit(search, *signatures, scan);
    // A hit in the bytes that were read stands, whatever lay beyond the limit.
    if (scan.hit != nullptr) scan.cut = false;
    // A digest of part of the file would pass for the file's own, so it is zeroed.
    if (hash && (scan.hit != nullptr || scan.cut || !engine::FinishSha256(scan.sha256))) {
        std::memset(scan.sha256, 0, sizeof scan.sha256);
    }
    return scan;
}

}  // namespace korm::demo
