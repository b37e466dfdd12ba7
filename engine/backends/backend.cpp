// What every backend shares.
#include "engine/backends/backend.h"

#include <cstring>

namespace korm::engine {

void CopyName(char (&field)[KORMX_NAME_SIZE], const char* text, std::size_t length) {
    const std::size_t kept = length < sizeof field ? length : sizeof field - 1;
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text, kept);
}

}  // namespace korm::engine
