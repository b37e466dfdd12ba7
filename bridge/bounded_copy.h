// Copies of caller texts into fixed block fields: never past the field,
// and every byte of the field defined.
#pragma once

#include <cstddef>
#include <cstring>

#include "kormw32.h"

namespace korm::bridge {

// Every path field of a record or a block, terminator included.
using PathField = char[KORM_PATH_SIZE];

// Length of a text that may fill maxChars bytes unterminated: no more than
// maxChars bytes are read.
inline size_t BoundedLength(const char* text, size_t maxChars) {
    const void* const end = std::memchr(text, '\0', maxChars);
    return end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - text) : maxChars;
}

// At most maxChars characters of text (null: none), the rest of the field
// zero. The text is terminated only when it is shorter than the field.
void CopyBounded(char* field, size_t fieldSize, const char* text, size_t maxChars);

// A terminated text: at most N - 1 characters.
template <size_t N>
void CopyTerminated(char (&field)[N], const char* text) {
    CopyBounded(field, N, text, N - 1);
}

// The whole field may be text, with no terminator.
template <size_t N>
void CopyFilling(char (&field)[N], const char* text) {
    CopyBounded(field, N, text, N);
}

}  // namespace korm::bridge
