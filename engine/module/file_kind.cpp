#include "engine/module/file_kind.h"

#include <cstdio>
#include <cstring>

#include "kormw32_reports.h"
#include "engine/system/system.h"

namespace korm::engine {
namespace {

constexpr std::size_t kExtensionSize = 8;  // longest extension compared, plus one

struct ExtensionKind {
    const char* extension;
    uint16_t kind;
};

constexpr ExtensionKind kExtensions[] = {
    {"COM", KORMX_KIND_COM},      {"EXE", KORMX_KIND_EXE},      {"DLL", KORMX_KIND_EXE},
    {"SYS", KORMX_KIND_SYSTEM},   {"DRV", KORMX_KIND_SYSTEM},   {"OVL", KORMX_KIND_SYSTEM},
    {"OVR", KORMX_KIND_SYSTEM},   {"BIN", KORMX_KIND_SYSTEM},   {"VXD", KORMX_KIND_SYSTEM},
    {"386", KORMX_KIND_SYSTEM},   {"CPL", KORMX_KIND_SYSTEM},   {"SCR", KORMX_KIND_SYSTEM},
    {"OCX", KORMX_KIND_SYSTEM},   {"PIF", KORMX_KIND_SYSTEM},   {"DOC", KORMX_KIND_DOCUMENT},
    {"DOT", KORMX_KIND_DOCUMENT}, {"XLS", KORMX_KIND_DOCUMENT}, {"XLT", KORMX_KIND_DOCUMENT},
    {"XLA", KORMX_KIND_DOCUMENT}, {"PPT", KORMX_KIND_DOCUMENT}, {"POT", KORMX_KIND_DOCUMENT},
    {"PPS", KORMX_KIND_DOCUMENT}, {"BAT", KORMX_KIND_SCRIPT},   {"CMD", KORMX_KIND_SCRIPT},
    {"VBS", KORMX_KIND_SCRIPT},   {"VBE", KORMX_KIND_SCRIPT},   {"JS", KORMX_KIND_SCRIPT},
    {"JSE", KORMX_KIND_SCRIPT},   {"WSF", KORMX_KIND_SCRIPT},   {"WSH", KORMX_KIND_SCRIPT},
    {"HTA", KORMX_KIND_SCRIPT},   {"PS1", KORMX_KIND_SCRIPT},   {"SH", KORMX_KIND_SCRIPT},
};

constexpr uint8_t kOle2Magic[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameExtension(const char* a, std::size_t aLength, const char* b, std::size_t bLength) {
    if (aLength != bLength) return false;
    for (std::size_t i = 0; i < aLength; ++i) {
        if (Upper(a[i]) != Upper(b[i])) return false;
    }
    return true;
}

uint16_t KindByContent(const char* path) {
    std::FILE* const file = OpenRegularFile(path);
    if (file == nullptr) return 0;
    uint8_t head[sizeof kOle2Magic] = {};
    const std::size_t got = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    if (got >= 2 && ((head[0] == 'M' && head[1] == 'Z') || (head[0] == 'Z' && head[1] == 'M'))) {
        return KORMX_KIND_EXE;
    }
    if (got == sizeof kOle2Magic && std::memcmp(head, kOle2Magic, sizeof kOle2Magic) == 0) {
        return KORMX_KIND_DOCUMENT;
    }
    if (got >= 2 && head[0] == '#' && head[1] == '!') return KORMX_KIND_SCRIPT;
    return 0;
}

// The extension of the last part of the path; empty when it has none.
const char* ExtensionOf(const char* path, std::size_t& length) {
    const char* dot = nullptr;
    const char* end = path;
    for (; *end != '\0'; ++end) {
        if (IsSeparator(*end)) dot = nullptr;
        else if (*end == '.') dot = end;
    }
    if (dot == nullptr) {
        length = 0;
        return end;
    }
    length = static_cast<std::size_t>(end - dot - 1);
    return dot + 1;
}

bool IsListSeparator(char c) { return c == ';' || c == ',' || c == ' ' || c == '\t'; }

// The kind text lists extensions: "PIF;LNK", "*.PIF, *.LNK" or ".PIF .LNK".
bool InKindText(const char* extension, std::size_t length, const char* text, std::size_t size) {
    const std::size_t textLength = strnlen(text, size);
    std::size_t at = 0;
    while (at < textLength) {
        while (at < textLength && IsListSeparator(text[at])) ++at;
        std::size_t end = at;
        while (end < textLength && !IsListSeparator(text[end])) ++end;
        std::size_t start = at;
        if (start < end && text[start] == '*') ++start;
        if (start < end && text[start] == '.') ++start;
        if (start < end && SameExtension(extension, length, text + start, end - start)) return true;
        at = end;
    }
    return false;
}

}  // namespace

// A bare name says nothing of where the file is: the engine's current
// folder is not the walk's, so only a path with its folder is opened.
bool HasFolder(const char* path) {
    for (; *path != '\0'; ++path) {
        if (IsSeparator(*path)) return true;
    }
    return false;
}

uint16_t FileKind(const char* path, const char* kindText, std::size_t kindTextSize) {
    if (HasFolder(path)) {
        if (const uint16_t kind = KindByContent(path)) return kind;
    }
    std::size_t length = 0;
    const char* const extension = ExtensionOf(path, length);
    if (length == 0 || length >= kExtensionSize) return KORMX_KIND_OTHER;
    for (const ExtensionKind& entry : kExtensions) {
        if (SameExtension(extension, length, entry.extension, std::strlen(entry.extension))) {
            return entry.kind;
        }
    }
    if (InKindText(extension, length, kindText, kindTextSize)) return KORMX_KIND_SYSTEM;
    return KORMX_KIND_OTHER;
}

}  // namespace korm::engine
