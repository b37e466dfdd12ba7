// The bare loop: a walk of a tree that makes exactly the platform calls the
// library's walk must make, and nothing else: per directory the path test
// (path scan only), its identity (the guard against loops of links), the
// file pass and, when it met a subdirectory, the
// descent pass; per file its full path and the progress message. An engine
// that takes long paths (the shipped one, and the null engine of these
// benchmarks) needs no short form of any path.
#pragma once

#include <cstdint>

namespace korm::bench {

struct BareWalkKind {
    bool pathTest;    // the path scan looks its path up first
    uint32_t wParam;  // form of the progress message
};

inline constexpr BareWalkKind kBareScan = {true, 1};
inline constexpr BareWalkKind kBareSetup = {false, 2};

// Files reported to the window.
uint64_t BareWalk(const char* root, const BareWalkKind& kind, uint32_t window, uint32_t message);

// A target list read through a 512-byte buffer, each entry handed to the two
// lookups that the walk of a missing folder makes. Entries read.
uint64_t BareListWalk(const char* listPath);

// The same list read line by line with the C library's own buffering. Lines read.
uint64_t PlainListRead(const char* listPath);

}  // namespace korm::bench
