// The file work of a quarantine, one file per system: a folder of the
// user's own, copies made under a free name and proven whole, an original
// removed only while it is the very file that was copied, and a copy put
// back with its owner, mode and times.
#pragma once

#include <cstdint>
#include <string>

namespace kormscan {

// Which file a path opened: compared before an original is removed.
struct FileIdentity {
    uint64_t volume = 0;
    uint64_t index = 0;
};

struct Copied {
    std::string name;      // in the quarantine folder
    FileIdentity original;
    uint64_t size = 0;
    std::string digest;    // SHA-256 of the original's bytes, equal to the copy's
    std::string facts;     // the original's owner, mode and times, as the system keeps them
};

class QuarantineFolder {
public:
    QuarantineFolder() = default;
    ~QuarantineFolder();
    QuarantineFolder(const QuarantineFolder&) = delete;
    QuarantineFolder& operator=(const QuarantineFolder&) = delete;

    // Makes the folder (mode 0700) or takes one of the user's own that no
    // one else may write; never through a link.
    bool Open(const std::string& path, std::string& why);

    // Copies the plain file path (not through a link at its end) under a
    // free name: written, flushed, read back and compared. Nothing stays
    // when it fails.
    bool Copy(const std::string& path, Copied& copied, std::string& why);
    bool WriteManifest(const std::string& name, const std::string& text, std::string& why);
    // Takes a copy and its manifest away again.
    void Drop(const std::string& name);
    std::string PathOf(const std::string& name) const;

private:
    std::string path_;
    intptr_t handle_ = -1;  // the folder, held open where the system allows
};

inline constexpr char kManifestSuffix[] = ".manifest";

// path as a full path, so that a manifest names the same file from anywhere.
std::string FullPath(const std::string& path);

// The identity of the plain file path names (not through a link at its end).
bool IdentifyPlainFile(const std::string& path, FileIdentity& identity, std::string& why);
// Removes path only while it is still the file of that identity.
bool RemoveIfSame(const std::string& path, const FileIdentity& identity, std::string& why);
// The copy, whose digest is checked first, made again at original (which
// must not exist) with the facts recorded; the copy is left as it is.
bool PutBack(const std::string& copy, const std::string& original, uint64_t size, const std::string& digest,
             const std::string& facts, std::string& why);

}  // namespace kormscan
