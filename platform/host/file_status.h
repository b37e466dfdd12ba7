// A file's status and the type of the file system it lives on (statfs's
// f_type), learned in one call where the kernel numbers mounts uniquely: a
// mount's file system never changes, so its type is asked once per mount
// and thread, and a new mount, even over the same folder or under a reused
// device number, is asked anew. Elsewhere both are asked every time.
// Header only: shared by the host layer and the engine modules.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdint>

namespace korm::platform::host {

struct FileStatus {
    struct stat status;
    long systemType;
};

namespace file_status {

// statx's mount ID that is never reused while the system runs (Linux 6.8).
constexpr unsigned kMountIdUnique = 0x4000u;

// The types of the last few mounts met, per thread: a walk stays on one or
// two of them.
struct KnownMount {
    uint64_t mount = 0;  // 0: empty
    long type = 0;
};
constexpr unsigned kKnownMounts = 8;
struct KnownMounts {
    KnownMount mounts[kKnownMounts];
    unsigned next = 0;
};
inline thread_local KnownMounts t_known;

inline const long* KnownType(uint64_t mount) {
    for (const KnownMount& known : t_known.mounts) {
        if (known.mount == mount) return &known.type;
    }
    return nullptr;
}

inline void Learn(uint64_t mount, long type) {
    t_known.mounts[t_known.next] = {mount, type};
    t_known.next = (t_known.next + 1) % kKnownMounts;
}

inline struct timespec TimeOf(const struct statx_timestamp& time) {
    return {static_cast<time_t>(time.tv_sec), static_cast<long>(time.tv_nsec)};
}

// stat's fields from statx's; false when the call or a field is missing.
// mount: the unique mount ID, or 0 where the kernel gives none.
inline bool Look(int folder, const char* path, int flags, struct stat& status, uint64_t& mount) {
    struct statx x;
    constexpr unsigned kWanted = STATX_BASIC_STATS | kMountIdUnique;
    if (statx(folder, path, flags | AT_STATX_SYNC_AS_STAT, kWanted, &x) != 0) return false;
    if ((x.stx_mask & STATX_BASIC_STATS) != STATX_BASIC_STATS) return false;
    status = {};
    status.st_dev = makedev(x.stx_dev_major, x.stx_dev_minor);
    status.st_ino = x.stx_ino;
    status.st_mode = x.stx_mode;
    status.st_nlink = x.stx_nlink;
    status.st_uid = x.stx_uid;
    status.st_gid = x.stx_gid;
    status.st_rdev = makedev(x.stx_rdev_major, x.stx_rdev_minor);
    status.st_size = static_cast<off_t>(x.stx_size);
    status.st_blksize = x.stx_blksize;
    status.st_blocks = static_cast<blkcnt_t>(x.stx_blocks);
    status.st_atim = TimeOf(x.stx_atime);
    status.st_mtim = TimeOf(x.stx_mtime);
    status.st_ctim = TimeOf(x.stx_ctime);
    mount = (x.stx_mask & kMountIdUnique) != 0 ? x.stx_mnt_id : 0;
    return true;
}

}  // namespace file_status

// Of an open descriptor: status and type belong to the same file.
inline bool StatusOfDescriptor(int fd, FileStatus& out) {
    uint64_t mount = 0;
    if (!file_status::Look(fd, "", AT_EMPTY_PATH, out.status, mount)) {
        mount = 0;
        if (fstat(fd, &out.status) != 0) return false;
    }
    if (mount != 0) {
        if (const long* const type = file_status::KnownType(mount)) {
            out.systemType = *type;
            return true;
        }
    }
    struct statfs system;
    if (fstatfs(fd, &system) != 0) return false;
    out.systemType = system.f_type;
    if (mount != 0) file_status::Learn(mount, system.f_type);
    return true;
}

// Of a path (one the system takes: see ReachablePath), following links,
// never opening what it names. A mount not met before is learned through a
// descriptor of the path alone (O_PATH opens no device), so that a name
// swapped meanwhile never pairs one mount with another's type. Without
// unique mount IDs both calls go by the path, and a name swapped between
// them pairs one file with the other's type, as stat and statfs always did.
inline bool StatusOfPath(const char* path, FileStatus& out) {
    uint64_t mount = 0;
    if (file_status::Look(AT_FDCWD, path, 0, out.status, mount) && mount != 0) {
        if (const long* const type = file_status::KnownType(mount)) {
            out.systemType = *type;
            return true;
        }
        const int fd = open(path, O_PATH | O_CLOEXEC);
        if (fd < 0) return false;
        const bool known = StatusOfDescriptor(fd, out);
        close(fd);
        return known;
    }
    struct statfs system;
    if (stat(path, &out.status) != 0 || statfs(path, &system) != 0) return false;
    out.systemType = system.f_type;
    return true;
}

}  // namespace korm::platform::host
