// Names as kormscan writes them. A name is 8-bit text of no particular
// code page and may hold any byte but NUL.
//
// Lines and messages: a byte below 0x20, 0x7F and '%' itself are written
// as '%' and two hexadecimal digits ("a%09b" is a, tab, b), so a name never
// breaks a line or a field and every name reads back exactly.
//
// JSON: a name that is valid UTF-8, where names are UTF-8 (the host; on
// Windows a name of any other code page need not be UTF-8 even when its
// bytes look it), is a JSON string of that text. Any other
// name is a JSON string of its bytes read as Latin-1 (each byte B is the
// character U+00BB, written \u00bb from 0x80 up), and the object then says
// "path_encoding": "latin-1": encoding the string as Latin-1 gives the bytes.
#pragma once

#include <cstring>
#include <string>

namespace kormscan {

// A name into a record's field, cut to fit and terminated; the caller
// checks lengths first where a cut name would be wrong.
template <std::size_t N>
void CopyText(char (&field)[N], const std::string& text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), text.size() < N ? text.size() : N - 1);
}

void AppendEscaped(std::string& out, const char* name);
// The name that AppendEscaped wrote as text; false when text is not such a
// name (a '%' without two hexadecimal digits, an escaped NUL).
bool ReadEscaped(const std::string& text, std::string& name);

// Appends the quoted JSON string; false when the name is not UTF-8 and
// was written as Latin-1.
bool AppendJson(std::string& out, const char* name);

}  // namespace kormscan
