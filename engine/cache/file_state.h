// What identifies a file and its last change, as the result cache keys it:
// read from the very descriptor a backend reads the content through.
#pragma once

#include <cstdint>
#include <cstdio>

namespace korm::cache {

// How far a file system's change time can be trusted to move with every
// change of a file's content.
enum class FileSystemClass : uint8_t {
    Local,    // ext2/3/4, xfs, btrfs, tmpfs, f2fs, zfs and the like, NTFS, ReFS
    Network,  // nfs, smb, 9p, ceph, afs...: another machine's clock and caches
    Fuse,     // a user-space file system: its times are whatever it says
    Untimed,  // no change time of its own (FAT, exFAT, ISO 9660, UDF, HFS): never trusted
    Unknown,  // never trusted
};

struct FileState {
    uint64_t device = 0;  // host: st_dev; Windows: the volume serial number
    uint64_t index = 0;   // host: the inode; Windows: the file index
    uint64_t size = 0;
    int64_t modified = 0;  // nanoseconds since 1970
    int64_t changed = 0;   // the change time (ctime), nanoseconds since 1970
    FileSystemClass system = FileSystemClass::Unknown;
};

inline bool operator==(const FileState& a, const FileState& b) {
    return a.device == b.device && a.index == b.index && a.size == b.size && a.modified == b.modified &&
           a.changed == b.changed && a.system == b.system;
}
inline bool operator!=(const FileState& a, const FileState& b) { return !(a == b); }

// What a backend learned about the file whose content it judged: filled
// only when the state was the same before the first byte was read and
// after the last one, so no change during the read can pass unseen.
struct ReadState {
    bool filled = false;
    FileState state;
};

// The state of an open file; false when it cannot be learned.
bool StateOf(std::FILE* file, FileState& state);
// The state of the plain file at path, looked at without reading it.
bool StateOfPath(const char* path, FileState& state);
#if !defined(_WIN32)
bool StateOfDescriptor(int fd, FileState& state);
#endif

// The time now in the clock file systems stamp changes with, nanoseconds
// since 1970.
int64_t Now();

// Brackets one read: Begin before the first byte, End after the last.
class ReadWatch {
public:
    explicit ReadWatch(ReadState* out) : out_(out) {}
    template <class Handle>
    void Begin(Handle handle) {
        if (out_ != nullptr) began_ = Read(handle, before_);
    }
    template <class Handle>
    void End(Handle handle) {
        if (out_ == nullptr || !began_) return;
        FileState after;
        out_->filled = Read(handle, after) && after == before_;
        out_->state = before_;
    }

private:
    static bool Read(std::FILE* file, FileState& state) { return StateOf(file, state); }
#if !defined(_WIN32)
    static bool Read(int fd, FileState& state) { return StateOfDescriptor(fd, state); }
#endif
    ReadState* out_;
    bool began_ = false;
    FileState before_;
};

}  // namespace korm::cache
