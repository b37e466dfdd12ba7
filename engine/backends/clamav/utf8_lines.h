// Strict UTF-8 (no overlong form, no surrogate, nothing past U+10FFFF),
// checked as the bytes come, in pieces of any size, with the line each byte
// is on: a text of any length in a few bytes of state.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korm::clamav {

class Utf8Lines {
public:
    // False at the first byte that is not valid UTF-8; Line() is its line.
    bool Feed(const unsigned char* bytes, std::size_t length) {
        for (std::size_t i = 0; i < length; ++i) {
            if (!Take(bytes[i])) return false;
        }
        return true;
    }
    bool Feed(const char* text, std::size_t length) {
        return Feed(reinterpret_cast<const unsigned char*>(text), length);
    }
    // Whether the text may end here: not inside a character.
    bool AtCharacterEnd() const { return more_ == 0; }
    uint32_t Line() const { return line_; }

private:
    bool Take(unsigned char byte) {
        if (more_ != 0) {
            if (byte < low_ || byte > high_) return false;
            low_ = 0x80;
            high_ = 0xBF;
            --more_;
            return true;
        }
        if (byte < 0x80) {
            if (byte == '\n' && line_ != UINT32_MAX) ++line_;
            return true;
        }
        if (byte >= 0xC2 && byte <= 0xDF) {
            more_ = 1;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            more_ = 2;
            if (byte == 0xE0) low_ = 0xA0;
            if (byte == 0xED) high_ = 0x9F;
        } else if (byte >= 0xF0 && byte <= 0xF4) {
            more_ = 3;
            if (byte == 0xF0) low_ = 0x90;
            if (byte == 0xF4) high_ = 0x8F;
        } else {
            return false;
        }
        return true;
    }

    uint32_t line_ = 1;
    unsigned more_ = 0;                       // continuation bytes still due
    unsigned char low_ = 0x80, high_ = 0xBF;  // the range of the next one
};

}  // namespace korm::clamav
