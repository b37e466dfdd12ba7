#include "client/targets.h"

#include <cstdio>
#include <cstring>

#include "client/console.h"
#include "client/escape.h"
#include "client/input_copy.h"
#include "client/path_limit.h"
#include "kormw32.h"

namespace kormscan {
namespace {

constexpr std::size_t kEntryLimit = kPathLimit;

// A wildcard is a pattern in the last part only: anywhere else the walk
// takes it as a plain name.
bool WildcardBeforeLastPart(const std::string& path) {
    bool wildcard = false;
    for (const char c : path.substr(LiteralPrefixLength(path))) {
        if (c == '*' || c == '?') wildcard = true;
        else if (IsSeparator(c) && wildcard) return true;
    }
    return false;
}

// Why the walk would find nothing for an entry; null when it finds
// something, and then what it names.
const char* Unusable(const std::string& path, PathKind& kind) {
    if (path.size() > kEntryLimit) return kLongerThanAPath.c_str();
    if (WildcardBeforeLastPart(path)) return "a wildcard may stand in the last part only";
    kind = Probe(path.c_str());
    if (kind == PathKind::File && KORM_WalkLeavesOut(path.c_str(), 0) != 0) kind = PathKind::LeftOut;
    switch (kind) {
        case PathKind::Missing:
            return std::strpbrk(path.c_str(), "*?") != nullptr ? "nothing matches" : "no such file or folder";
        case PathKind::NoFile: return "the pattern matches no file (a pattern selects files only)";
        case PathKind::LeftOut:
            return std::strpbrk(path.c_str(), "*?") != nullptr
                       ? "every file it matches is left out by an exclude or include pattern"
                       : "left out by an exclude or include pattern";
        case PathKind::Pipe: return "a named pipe, not a file or folder";
        case PathKind::Socket: return "a socket, not a file or folder";
        case PathKind::Device: return "a device, not a file or folder";
        case PathKind::BrokenLink: return "a link to nothing";
        default: return nullptr;
    }
}

// The list's entries as the library reads them, with the line each begins
// on; calls entry(line number, entry, whether the line is too long) for each.
template <class Entry>
bool ReadEntries(const std::string& list, Entry entry) {
    struct Call {
        static uint32_t KORM_API Next(uint32_t line, const char* text, uint32_t length, void* context) {
            (*static_cast<Entry*>(context))(line, std::string(text), length >= KORM_PATH_SIZE);
            return 1;
        }
    };
    return KORM_ReadTargetList(list.c_str(), &Call::Next, &entry) == 1;
}

// Why a setup cannot take what the path names; null for a folder.
const char* NoFolder(PathKind kind) {
    return kind == PathKind::File || kind == PathKind::Pattern ? "a setup takes folders only" : nullptr;
}

}  // namespace

Checked CheckPath(const std::string& path, bool setup, Report& report) {
    PathKind kind = PathKind::Missing;
    const char* why = path.empty() ? "an empty path; give . for the current folder" : Unusable(path, kind);
    if (why == nullptr && setup) why = NoFolder(kind);
    if (why != nullptr) {
        report.NotScanned(path.c_str(), why);
        report.NamedBefore(path);
        return Checked::NotScanned;
    }
    return kind == PathKind::File ? Checked::NamedFile : Checked::Walk;
}

std::string ListName(const Target& list) { return list.path == kStdinPath ? kStdinName : list.path; }

bool CheckList(const Target& list, bool setup, Report& report) {
    const std::string name = ListName(list);
    std::string escapedList;
    AppendEscaped(escapedList, name.c_str());
    uint32_t entries = 0;
    const bool read = ReadEntries(list.Read(), [&](unsigned line, const std::string& entry, bool tooLong) {
        ++entries;
        const std::string where = escapedList + ": line " + std::to_string(line);
        PathKind kind = PathKind::Missing;
        const char* why = tooLong ? kLongerThanAPath.c_str() : entry.empty() ? nullptr : Unusable(entry, kind);
        if (why == nullptr && setup && !entry.empty()) why = NoFolder(kind);
        if (tooLong) {
            report.NotScanned((name + ": line " + std::to_string(line)).c_str(), why);
        } else if (why != nullptr) {
            report.NotScanned((name + ": line " + std::to_string(line) + ": " + entry).c_str(), why);
            report.NamedBefore(entry);
        } else if (entry.empty()) {
            report.Warning(where + " is empty: the current folder is " + (setup ? "set up" : "scanned") + " for it");
        }
    });
    if (!read) {
        report.ListUnreadable(name.c_str());
        return false;
    }
    // A list that names nothing has nothing to scan: never "clean".
    if (entries == 0) report.NotScanned(name.c_str(), "the list names nothing");
    return entries != 0;
}

}  // namespace kormscan
