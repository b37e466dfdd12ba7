// The kind of a file (request 5): by its first bytes when the path opens,
// else by its extension, else by the extra extensions of the kind text.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korm::cache {
class ResultCache;
}

namespace korm::engine {

// kindText holds at most kindTextSize bytes and need not be terminated.
// The first bytes of a file that cache holds as clean are taken from it.
uint16_t FileKind(const char* path, const char* kindText, std::size_t kindTextSize, cache::ResultCache& cache);

}  // namespace korm::engine
