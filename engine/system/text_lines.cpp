/*
 * Reads the text files byte by byte into the caller's buffer, then turns single fields of a line
 * into numbers or bytes. The parsers take a length, so a field needs no terminator.
 */
#include "engine/system/text_lines.h"

namespace korm::engine {

LineRead ReadLine(std::FILE* file, char* buffer, std::size_t size, std::size_t& length) {
    length = 0;
    for (;;) {
        const int c = std::getc(file);
        if (c == EOF) {
            if (std::ferror(file)) return LineRead::Error;
            return length == 0 ? LineRead::End : LineRead::Damaged;
        }
        if (c == '\n') {
            buffer[length] = '\0';
            return LineRead::Line;
        }
        // One byte stays free for the terminator: a buffer of 8 takes 7 characters, and an eighth
        // before the LF is damage.
        if (c == '\0' || length + 1 >= size) return LineRead::Damaged;
        buffer[length++] = static_cast<char>(c);
    }
}

bool ParseDecimal(const char* text, std::size_t length, unsigned long long limit,
                  unsigned long long& value) {
    // The largest 64-bit value has 20 digits; leading zeros count too.
    if (length == 0 || length > 20) return false;
    value = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        const unsigned digit = static_cast<unsigned>(text[i] - '0');
        // Tested before multiplying, so the product cannot wrap: with limit 255, 256 stops at its
        // last digit, since 25 > (255 - 6) / 10 = 24.
        if (value > (limit - digit) / 10) return false;
        value = value * 10 + digit;
    }
    return true;
}

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Needs room for length / 2 bytes; pairs before a bad digit are already written when it fails.
bool ParseHex(const char* text, std::size_t length, unsigned char* bytes) {
    if (length % 2 != 0) return false;
    for (std::size_t i = 0; i < length; i += 2) {
        const int high = HexDigit(text[i]);
        const int low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes[i / 2] = static_cast<unsigned char>(high << 4 | low);
    }
    return true;
}

}  // namespace korm::engine
