/*
 * Carries out the chosen disposal of infected files and undoes it again. Dispose takes the
 * findings one at a time through copy, fresh scan, manifest and removal, in that order, so that a
 * moved original goes only when its copy and manifest are both complete. Restore runs the other
 * way: the manifest is read into an Entry, its fields go to PutBack, and the pair is deleted after
 * success. The manifest's common lines are written and parsed here, while the system's own lines
 * pass through as text that only the system's file work understands.
 */
#include "client/quarantine.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "client/console.h"
#include "client/escape.h"
#include "client/quarantine_io.h"
#include "client/report.h"
#include "kormw32.h"

namespace kormscan {
namespace {

// ReadManifest compares this whole line, so a change here makes manifests already written
// unreadable to Restore.
constexpr char kManifestHead[] = "kormscan quarantine 1";

std::string Escaped(const std::string& text) {
    std::string out;
    AppendEscaped(out, text.c_str());
    return out;
}

// Points into path's own buffer, so the result lasts only as long as path is left unchanged.
// "a/b.txt" stops at index 2 and gives "b.txt"; a path that ends in a separator gives an empty
// name.
const char* LastPart(const std::string& path) {
    std::size_t at = path.size();
    while (at > 0 && !IsSeparator(path[at - 1])) --at;
    return path.c_str() + at;
}

bool SameNameIgnoringCase(const char* a, const std::string& b) {
    if (std::strlen(a) != b.size()) return false;
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

// The engine's answer for a file now: a finding proves that what is to go
// is what was found. No batch runs while it asks.
bool StillInfected(const std::string& path) {
    KORM_ScanRequest request = {};
    if (path.size() >= sizeof request.path) return false;
    // No terminator is copied: it comes from the zeroed request, and the length check leaves room
    // for it.
    std::memcpy(request.path, path.data(), path.size());
    request.options = KORM_SCAN_ALL_KINDS;
    // Any other folded verdict counts as not infected, and the callers then leave the original
    // alone.
    return KORM_FoldScanVerdict(1, KORM_ScanPath(&request, 0)) == 6;
}

// The system's facts go last and in one piece, because ReadManifest gathers the lines it does not
// know in the order they come.
std::string Manifest(const Finding& finding, const Copied& copied) {
    return std::string(kManifestHead) + "\npath " + Escaped(FullPath(finding.path)) + "\nvirus " + Escaped(finding.virus) +
           "\nsize " + std::to_string(copied.size) + "\nsha256 " + copied.digest + "\n" + copied.facts;
}

struct Entry {
    std::string path;
    std::string virus;
    uint64_t size = 0;
    std::string digest;
    std::string facts;  // the lines of the system's own
};

// True only with a path that is not empty, a numeric size and a digest of the right length; a
// missing virus line is accepted. Unknown lines get their line end back, so PutBack parses the
// facts as they were written.
bool ReadManifest(const std::string& file, Entry& entry) {
    std::ifstream in(file, std::ios::binary);
    std::string line;
    if (!std::getline(in, line) || line != kManifestHead) return false;
    bool path = false, size = false;
    while (std::getline(in, line)) {
        const std::size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        // Without a space the whole line is the key and the value is empty.
        const std::string value = space == std::string::npos ? std::string() : line.substr(space + 1);
        if (key == "path") {
            path = ReadEscaped(value, entry.path) && !entry.path.empty();
        } else if (key == "virus") {
            ReadEscaped(value, entry.virus);
        } else if (key == "size") {
            char* end = nullptr;
            entry.size = std::strtoull(value.c_str(), &end, 10);
            // "12x" stops at the x and is refused. An empty value also ends at the terminator, so
            // it needs its own test.
            size = !value.empty() && *end == '\0';
        } else if (key == "sha256") {
            entry.digest = value;
        } else {
            entry.facts += line + "\n";
        }
    }
    // SHA-256 in hex is 64 characters; only the length is checked here, the content when PutBack
    // compares digests.
    return path && size && entry.digest.size() == 64;
}

// One finding: copied and proven, then the original removed where asked.
bool DisposeOne(const Finding& finding, Disposal disposal, QuarantineFolder& folder, std::string& done,
                std::string& why) {
    if (disposal == Disposal::Remove) {
        // The identity is taken before the scan, so that another file put at this path meanwhile
        // is noticed by RemoveIfSame.
        FileIdentity identity;
        if (!IdentifyPlainFile(finding.path, identity, why)) return false;
        if (!StillInfected(finding.path)) {
            why = "nothing is found in it now";
            return false;
        }
        if (!RemoveIfSame(finding.path, identity, why)) return false;
        done = "removed";
        return true;
    }
    Copied copied;
    if (!folder.Copy(finding.path, copied, why)) return false;
    const std::string copy = folder.PathOf(copied.name);
    // The copy is scanned, not the original, because the original may have changed since it was
    // found.
    if (!StillInfected(copy)) {
        folder.Drop(copied.name);
        why = "its copy is not the file that was found infected";
        return false;
    }
    if (!folder.WriteManifest(copied.name, Manifest(finding, copied), why)) {
        folder.Drop(copied.name);
        return false;
    }
    // The original goes last. If it cannot be removed, copy and manifest are taken back, so a
    // failed move leaves no second infected file.
    if (disposal == Disposal::Move && !RemoveIfSame(finding.path, copied.original, why)) {
        folder.Drop(copied.name);
        return false;
    }
    done = std::string(disposal == Disposal::Move ? "moved to " : "copied to ") + Escaped(copy);
    return true;
}

}  // namespace

unsigned Dispose(const std::vector<Finding>& findings, Disposal disposal, const std::string& folderPath,
                 const std::string& checksumName, Output& out) {
    if (disposal == Disposal::Keep || findings.empty()) return 0;
    // The run's patterns were for its walks: a copy in the quarantine folder
    // (or an original) they would leave out is still scanned again here.
    KORM_SetWalkFilters(nullptr, 0);
    QuarantineFolder folder;
    std::string why;
    // Remove needs no folder, so folder stays unopened and folderPath is not looked at.
    if (disposal != Disposal::Remove && !folder.Open(folderPath, why)) {
        out.Message(Escaped(folderPath) + ": cannot be the quarantine folder: " + why +
                    "; every infected file is left where it is");
        return static_cast<unsigned>(findings.size());
    }
    unsigned failed = 0;
    for (const Finding& finding : findings) {
        std::string done;
        why.clear();
        // Compared by last part only, in any folder and ignoring case. A match is left in place
        // and counted as failed; an empty checksumName turns the test off.
        const bool checksumFile = !checksumName.empty() && SameNameIgnoringCase(LastPart(finding.path), checksumName);
        if (checksumFile) why = "a checksum file";
        if (!checksumFile && DisposeOne(finding, disposal, folder, done, why)) {
            out.Message(Escaped(finding.path) + ": " + done);
        } else {
            ++failed;
            out.Message(Escaped(finding.path) + ": left where it is: " + why);
        }
    }
    return failed;
}

int Restore(const std::string& copy, Output& out) {
    Entry entry;
    if (!ReadManifest(copy + kManifestSuffix, entry)) {
        out.Message(Escaped(copy) + ": no quarantined file with a manifest");
        return kExitCannotStart;
    }
    std::string why;
    if (!PutBack(copy, entry.path, entry.size, entry.digest, entry.facts, why)) {
        out.Message(Escaped(copy) + ": not put back at " + Escaped(entry.path) + ": " + why);
        return kExitCannotStart;
    }
    // Up to here the copy and its manifest are untouched, so a restore that failed can be tried
    // again.
    std::remove(copy.c_str());
    std::remove((copy + kManifestSuffix).c_str());
    out.Message(Escaped(entry.path) + ": put back from " + Escaped(copy) +
                (entry.virus.empty() ? std::string() : " (infected: " + Escaped(entry.virus) + ")"));
    return 0;
}

}  // namespace kormscan
