#include "platform/host/name_match.h"

#include <cstddef>
#include <cstring>

namespace korm::platform::host {
namespace {

// ASCII only: the names are 8-bit texts of no particular code page.
char Fold(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Wildcard match of the first length characters of part; a later '*'
// retries from the latest one, so no match costs more than part x name.
bool Glob(const char* part, size_t length, const char* name) {
    constexpr size_t kNoStar = static_cast<size_t>(-1);
    size_t at = 0;
    size_t star = kNoStar;
    size_t resume = 0;
    size_t position = 0;
    while (name[position] != '\0') {
        if (at < length && part[at] == '*') {
            star = at++;
            resume = position;
        } else if (at < length && (part[at] == '?' || Fold(part[at]) == Fold(name[position]))) {
            ++at;
            ++position;
        } else if (star != kNoStar) {
            at = star + 1;
            position = ++resume;
        } else {
            return false;
        }
    }
    while (at < length && part[at] == '*') ++at;
    return at == length;
}

bool EndsWithDotStar(const char* part, size_t length) {
    return length >= 2 && part[length - 2] == '.' && part[length - 1] == '*';
}

}  // namespace

bool NameMatches(const char* part, const char* name) {
    size_t length = std::strlen(part);
    if (length == 0) return false;
    for (;;) {
        if (Glob(part, length, name)) return true;
        if (!EndsWithDotStar(part, length)) return false;
        length -= 2;
    }
}

}  // namespace korm::platform::host
