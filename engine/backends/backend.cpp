// What every backend shares.
#include "engine/backends/backend.h"

#include <cstring>

namespace korm::engine {

// Eight bytes of text for a field of eight keep seven; size must be at least 1.
void CopyCut(char* field, std::size_t size, const char* text, std::size_t length) {
    const std::size_t kept = length < size ? length : size - 1;
    std::memset(field, 0, size);
    std::memcpy(field, text, kept);
}

}  // namespace korm::engine
