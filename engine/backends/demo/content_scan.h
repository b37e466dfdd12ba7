// One pass over a file's bytes: the signature search and, when asked, its
// SHA-256 and size.
#pragma once

#include <cstdint>

#include "engine/backends/demo/signatures.h"
#include "engine/cache/file_state.h"
#include "engine/system/system.h"

namespace korm::demo {

struct ContentScan {
    bool readable = false;
    const Signature* hit = nullptr;    // the earliest signature found; the read stops there
    uint64_t hitOffset = 0;
    uint64_t size = 0;                 // bytes read: the file's size when there is no hit
    engine::Sha256Digest sha256 = {};  // when hashed and there is no hit
    bool cut = false;                  // longer than the size limit: the rest was not read
};

// signatures may be null: then the file is only hashed. sizeLimit: the most
// bytes read, 0 for all of them. read, where not null, tells the state of
// the file read when it did not change meanwhile.
ContentScan ScanContent(const char* path, const SignatureList* signatures, bool hash, uint64_t sizeLimit = 0,
                        cache::ReadState* read = nullptr);

// The same search over bytes in memory: a boot sector, a memory range.
ContentScan ScanBytes(const uint8_t* bytes, std::size_t size, const SignatureList& signatures);

}  // namespace korm::demo
