#include "engine/module/file_kind.h"

#include <cstring>

#include "kormw32_reports.h"
#include "engine/cache/result_cache.h"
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
constexpr uint8_t kElfMagic[] = {0x7F, 'E', 'L', 'F'};

// ELF header: byte 5 the byte order (1 little, 2 big), bytes 16 and 17 the
// object type in that order.
constexpr std::size_t kElfDataAt = 5, kElfTypeAt = 16, kHeadSize = 18;
constexpr uint16_t kElfRelocatable = 1, kElfExecutable = 2, kElfShared = 3;

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameExtension(const char* a, std::size_t aLength, const char* b, std::size_t bLength) {
    if (aLength != bLength) return false;
    for (std::size_t i = 0; i < aLength; ++i) {
        if (Upper(a[i]) != Upper(b[i])) return false;
    }
    return true;
}

// Executables and shared objects (position-independent executables are
// shared objects too) are programs; relocatable objects, kernel modules
// among them, are system code; a core dump is no program.
uint16_t ElfKind(const uint8_t* head, std::size_t got) {
    if (got < kHeadSize) return 0;
    const uint8_t low = head[kElfDataAt] == 2 ? head[kElfTypeAt + 1] : head[kElfTypeAt];
    const uint8_t high = head[kElfDataAt] == 2 ? head[kElfTypeAt] : head[kElfTypeAt + 1];
    switch (static_cast<uint16_t>(low | high << 8)) {
        case kElfExecutable:
        case kElfShared: return KORMX_KIND_EXE;
        case kElfRelocatable: return KORMX_KIND_SYSTEM;
        default: return 0;
    }
}

uint16_t KindOfHead(const uint8_t* head, std::size_t got) {
    if (got >= 2 && ((head[0] == 'M' && head[1] == 'Z') || (head[0] == 'Z' && head[1] == 'M'))) {
        return KORMX_KIND_EXE;
    }
    if (got >= sizeof kElfMagic && std::memcmp(head, kElfMagic, sizeof kElfMagic) == 0) return ElfKind(head, got);
    if (got >= sizeof kOle2Magic && std::memcmp(head, kOle2Magic, sizeof kOle2Magic) == 0) {
        return KORMX_KIND_DOCUMENT;
    }
    if (got >= 2 && head[0] == '#' && head[1] == '!') return KORMX_KIND_SCRIPT;
    return 0;
}

// What the file's first bytes tell, and whether it may be run; unread: it
// opened but could not be read, so its bytes tell nothing.
struct Content {
    uint16_t kind = 0;
    bool executable = false;
    bool unread = false;
};

// What the cache keeps of it: the kind, whether it may be run, and a mark
// that the bytes were read (a head of all zeros is one not kept).
constexpr cache::Head kHeadRead = 0x80, kHeadExecutable = 0x40, kHeadKind = 0x3F;
static_assert(KORMX_KIND_OTHER <= kHeadKind, "a kind fits beside the marks");

cache::Head HeadOf(const Content& content) {
    return static_cast<cache::Head>(kHeadRead | (content.executable ? kHeadExecutable : 0) | content.kind);
}

Content ContentOfHead(cache::Head head) { return {static_cast<uint16_t>(head & kHeadKind), (head & kHeadExecutable) != 0}; }

// A file the cache holds as clean in its very state is not opened: its
// first bytes were kept with its result.
Content ContentOf(const char* path, cache::ResultCache& cache) {
    const bool cached = cache.Active();
    cache::FileState state;
    cache::Head kept = cache::kHeadUnknown;
    if (cached && cache::StateOfPath(path, state) && cache.HeadOf(state, kept)) return ContentOfHead(kept);
    Content content;
    uint8_t head[kHeadSize] = {};
    std::size_t got = 0;
    cache::ReadState read;
    switch (ReadHead(path, head, sizeof head, got, content.executable, cached ? &read : nullptr)) {
        case HeadRead::Read: content.kind = KindOfHead(head, got); break;
        case HeadRead::Failed: content.unread = true; break;
        case HeadRead::Unopened: break;
    }
    // Only bytes read whole are noted: a failed read leaves read unfilled.
    if (cached) cache::ResultCache::NoteHead(read, HeadOf(content));
    return content;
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

// A bare name says nothing of where the file is: the engine's current
// folder is not the walk's, so only a path with its folder is opened.
bool HasFolder(const char* path) {
    for (; *path != '\0'; ++path) {
        if (IsSeparator(*path)) return true;
    }
    return false;
}

uint16_t KindByName(const char* path, const char* kindText, std::size_t kindTextSize) {
    std::size_t length = 0;
    const char* const extension = ExtensionOf(path, length);
    if (length == 0 || length >= kExtensionSize) return 0;
    for (const ExtensionKind& entry : kExtensions) {
        if (SameExtension(extension, length, entry.extension, std::strlen(entry.extension))) {
            return entry.kind;
        }
    }
    return InKindText(extension, length, kindText, kindTextSize) ? KORMX_KIND_SYSTEM : 0;
}

}  // namespace

// First bytes, then the name, then the execute bits: a file that may be run
// and says nothing else of itself is a script without a "#!" line, which
// the shell runs all the same. A file whose first bytes could not be read
// is never passed over as if they had said nothing: its scan or setup tells
// that it cannot be read.
uint16_t FileKind(const char* path, const char* kindText, std::size_t kindTextSize, cache::ResultCache& cache) {
    const Content content = HasFolder(path) ? ContentOf(path, cache) : Content{};
    if (content.kind != 0) return content.kind;
    if (const uint16_t kind = KindByName(path, kindText, kindTextSize)) return kind;
    if (content.unread) return KORMX_KIND_SYSTEM;
    return content.executable ? KORMX_KIND_SCRIPT : KORMX_KIND_OTHER;
}

}  // namespace korm::engine
