/*
 * Walks a folder tree, or reads a target list, with bare system calls, as the baseline for the
 * library's times. A tree walk keeps its state in one Walker, which calls itself for each
 * subfolder, builds each file's path in a shared record, sends it to the window and counts it. A
 * list walk splits raw bytes into entries and makes two lookups for each. The results of the path
 * test, the identity call and the list lookups are dropped, because those calls are made only for
 * their cost.
 */
#include "bare_walk.h"

#include <cstdio>
#include <cstring>

#include "bench_platform.h"

namespace korm::bench {
namespace {

constexpr uint32_t kPathSize = KORM_PATH_SIZE;

bool IsDot(const char* name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// "%s%s" into a path field; false when it does not fit.
bool Join(char (&field)[kPathSize], const char* head, size_t headLength, const char* tail) {
    const size_t tailLength = std::strlen(tail);
    // Equality is refused too, since the terminator needs the last byte of the field.
    if (headLength + tailLength >= kPathSize) return false;
    std::memcpy(field, head, headLength);
    std::memcpy(field + headLength, tail, tailLength + 1);
    return true;
}

class Walker {
public:
    Walker(const BareWalkKind& kind, uint32_t window, uint32_t message)
        : kind_(kind), window_(window), message_(message) {}

    // The files of a folder are all reported before its first subfolder is entered. During the
    // descent each level keeps its search open and its path buffers on the stack, so depth costs
    // both handles and stack.
    void Walk(const char* path) {
        BareEntry entry;
        if (kind_.pathTest) BareFindClose(BareFindFirst(path, entry));
        BareIdentify(path);

        char directory[kPathSize];
        size_t length = std::strlen(path);
        std::memcpy(directory, path, length + 1);
        if (length > 0 && directory[length - 1] != kSeparator) {
            directory[length++] = kSeparator;
            directory[length] = '\0';
        }
        char pattern[kPathSize];
        if (!Join(pattern, directory, length, "*.*")) return;

        bool subdirectorySeen = false;
        BareSearch search = BareFindFirst(pattern, entry);
        for (bool found = search != nullptr; found; found = BareFindNext(search, entry)) {
            if ((entry.attributes & kDirectoryBit) != 0) {
                // The dot entries do not count as subfolders; otherwise a folder that holds only
                // files would still pay for the second search.
                subdirectorySeen = subdirectorySeen || !IsDot(entry.name);
                continue;
            }
            // A file whose full path does not fit is neither sent nor counted.
            if (!Join(record_, directory, length, entry.name)) continue;
            BareSend(window_, message_, kind_.wParam, record_);
            ++files_;
        }
        BareFindClose(search);
        if (!subdirectorySeen) return;

        search = BareFindFirst(pattern, entry);
        for (bool found = search != nullptr; found; found = BareFindNext(search, entry)) {
            char child[kPathSize];
            // Without the IsDot test the walk would enter the same folder again through "." and
            // climb out of it through "..".
            if ((entry.attributes & kDirectoryBit) != 0 && !IsDot(entry.name) &&
                Join(child, directory, length, entry.name)) {
                Walk(child);
            }
        }
        BareFindClose(search);
    }

    uint64_t files() const { return files_; }

private:
    const BareWalkKind kind_;
    const uint32_t window_;
    const uint32_t message_;
    // One buffer serves all levels: each path is sent before the next one overwrites it.
    char record_[kPathSize] = {};
    uint64_t files_ = 0;
};

// The lookups of a walk of a folder that does not exist: its path, then the
// pattern of its files.
void LookUpMissing(const char* entry, size_t length) {
    BareEntry found;
    BareFindClose(BareFindFirst(entry, found));
    char pattern[kPathSize + 4];
    // The longest entry has kPathSize - 1 characters; with the separator and the four bytes of
    // "*.*" and its terminator that fills the kPathSize + 4 bytes exactly.
    std::memcpy(pattern, entry, length);
    pattern[length] = kSeparator;
    std::memcpy(pattern + length + 1, "*.*", 4);
    BareFindClose(BareFindFirst(pattern, found));
}

}  // namespace

uint64_t BareWalk(const char* root, const BareWalkKind& kind, uint32_t window, uint32_t message) {
    Walker walker(kind, window, message);
    walker.Walk(root);
    return walker.files();
}

uint64_t BareListWalk(const char* listPath) {
    const BareFile file = BareOpen(listPath);
    if (file == nullptr) return 0;
    uint8_t buffer[512];
    char entry[kPathSize];
    // entry and length live outside the read loop, so an entry cut by the end of one 512-byte
    // block goes on in the next.
    size_t length = 0;
    uint64_t entries = 0;
    // A read error (-1) ends the loop just as the end of the file (0) does.
    for (int32_t got; (got = BareRead(file, buffer, sizeof buffer)) > 0;) {
        for (int32_t at = 0; at < got; ++at) {
            const char byte = static_cast<char>(buffer[at]);
            if (byte == '\r') continue;
            if (byte != '\n' && length < kPathSize - 1) {
                entry[length++] = byte;
                continue;
            }
            entry[length] = '\0';
            LookUpMissing(entry, length);
            ++entries;
            length = 0;
        }
    }
    // A last line without a newline still counts: "ab\r\ncd" gives the entries "ab" and "cd".
    if (length > 0) {
        entry[length] = '\0';
        LookUpMissing(entry, length);
        ++entries;
    }
    BareClose(file);
    return entries;
}

uint64_t PlainListRead(const char* listPath) {
    std::FILE* const file = std::fopen(listPath, "r");
    if (file == nullptr) return 0;
    char line[kPathSize];
    uint64_t lines = 0;
    while (std::fgets(line, sizeof line, file) != nullptr) ++lines;
    std::fclose(file);
    return lines;
}

}  // namespace korm::bench
