/*
 * Writes names so that they survive in line-based messages and in JSON, and reads the message form
 * back. AppendEscaped and ReadEscaped are a pair built on '%' and two hexadecimal digits.
 * AppendJson first has the whole name checked by IsUtf8, then writes it either as UTF-8 text or
 * byte by byte as Latin-1, never a mix.
 */
#include "client/escape.h"

#include <cstdint>

#include "client/console.h"

namespace kormscan {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendHex(std::string& out, uint8_t byte) {
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
}

// The length of the UTF-8 sequence at text, or 0 when none starts there:
// no overlong forms, no surrogates, nothing above U+10FFFF.
std::size_t Utf8Length(const uint8_t* text) {
    const uint8_t lead = text[0];
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    uint32_t point = 0;
    // Leads 0xC0 and 0xC1 could only start overlong forms, so two-byte sequences need no range
    // check below.
    if (lead >= 0xC2 && lead <= 0xDF) length = 2, point = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, point = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, point = lead & 0x07;
    else return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((text[i] & 0xC0) != 0x80) return 0;  // a NUL ends the name here too
        // Each further byte adds six bits: C3 A9 gives 0x03, then 0x03 << 6 | 0x29 = 0xE9.
        point = point << 6 | (text[i] & 0x3F);
    }
    // E0 9F BF has well-formed bytes but gives 0x7FF, which fits in two bytes, so it is refused as
    // overlong.
    if ((length == 3 && (point < 0x800 || (point >= 0xD800 && point <= 0xDFFF))) ||
        (length == 4 && (point < 0x10000 || point > 0x10FFFF))) {
        return 0;
    }
    return length;
}

// Bytes of another code page can look like UTF-8 ("茅" of code page 936
// is the UTF-8 of "é"): they are never read as it.
bool IsUtf8(const uint8_t* text) {
    const bool utf8 = NamesAreUtf8();
    while (*text != 0) {
        const std::size_t length = Utf8Length(text);
        // A plain ASCII name passes under any code page; NamesAreUtf8 matters only from the first
        // longer sequence on.
        if (length == 0 || (length > 1 && !utf8)) return false;
        text += length;
    }
    return true;
}

}  // namespace

void AppendEscaped(std::string& out, const char* name) {
    for (const char* at = name; *at != '\0'; ++at) {
        const auto byte = static_cast<uint8_t>(*at);
        // '%' must be escaped too, or a name holding "%09" would read back as a tab. Bytes from
        // 0x80 up pass unchanged.
        if (byte < 0x20 || byte == 0x7F || byte == '%') {
            out += '%';
            AppendHex(out, byte);
        } else {
            out += *at;
        }
    }
}

bool ReadEscaped(const std::string& text, std::string& name) {
    const auto digit = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    // On a false return, name holds what was decoded up to the bad escape, so callers must not use
    // it.
    name.clear();
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '%') {
            name += text[at];
            continue;
        }
        // Both digits must lie inside the text: in "%4" at + 2 is 2, not below the size 2, so it
        // is refused, while "%41" gives 'A'.
        const int high = at + 2 < text.size() ? digit(text[at + 1]) : -1;
        const int low = at + 2 < text.size() ? digit(text[at + 2]) : -1;
        if (high < 0 || low < 0 || (high == 0 && low == 0)) return false;
        name += static_cast<char>(high << 4 | low);
        at += 2;
    }
    return true;
}

bool AppendJson(std::string& out, const char* name) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(name);
    const bool utf8 = IsUtf8(bytes);
    out += '"';
    for (const uint8_t* at = bytes; *at != 0; ++at) {
        const uint8_t byte = *at;
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += static_cast<char>(byte);
        } else if (byte < 0x20 || byte == 0x7F || (byte >= 0x80 && !utf8)) {
            out += "\\u00";
            AppendHex(out, byte);
        } else {
            out += static_cast<char>(byte);
        }
    }
    out += '"';
    // The caller needs this to mark the object as Latin-1; without the mark, a reader cannot tell
    // which encoding the string stands for.
    return utf8;
}

}  // namespace kormscan
