// Line reading for the engine's own text files (signature and checksum
// files). Lines are bounded: a longer one, a line with a NUL byte or a
// last line without its LF marks the file as damaged.
#pragma once

#include <cstddef>
#include <cstdio>

namespace korm::engine {

enum class LineRead {
    Line,      // a whole line, its LF removed
    End,       // no byte left
    Damaged,   // too long, a NUL byte, or cut short before its LF
    Error      // the read failed
};

// Reads one line into buffer (size bytes, terminator included).
LineRead ReadLine(std::FILE* file, char* buffer, std::size_t size, std::size_t& length);

// Parsers of one field each: false when the text is not exactly that.
bool ParseDecimal(const char* text, std::size_t length, unsigned long long limit,
                  unsigned long long& value);
bool ParseHex(const char* text, std::size_t length, unsigned char* bytes);

}  // namespace korm::engine
