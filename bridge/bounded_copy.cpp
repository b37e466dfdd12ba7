/*
 * Measures the text within the limit first, then copies it and zeroes the remainder.
 */
#include "bridge/bounded_copy.h"

#include <cstring>

namespace korm::bridge {

void CopyBounded(char* field, size_t fieldSize, const char* text, size_t maxChars) {
    const size_t limit = maxChars < fieldSize ? maxChars : fieldSize;
    const size_t length = text == nullptr ? 0 : BoundedLength(text, limit);
    // Null has length 0, yet memcpy still needs a valid source.
    std::memcpy(field, text == nullptr ? "" : text, length);
    std::memset(field + length, 0, fieldSize - length);
}

}  // namespace korm::bridge
