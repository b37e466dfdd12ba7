#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <ctime>

#include "engine/cache/file_state.h"
#include "platform/host/long_path.h"

namespace korm::cache {
namespace {

// statfs's f_type; the kernel headers name some of them only.
FileSystemClass ClassOf(long type) {
    switch (static_cast<unsigned long>(type) & 0xFFFFFFFFul) {
        case EXT4_SUPER_MAGIC:  // ext2, ext3 and ext4 share it
        case XFS_SUPER_MAGIC:
        case BTRFS_SUPER_MAGIC:
        case TMPFS_MAGIC:
        case RAMFS_MAGIC:
        case F2FS_SUPER_MAGIC:
        case OVERLAYFS_SUPER_MAGIC:
        case REISERFS_SUPER_MAGIC:
        case NILFS_SUPER_MAGIC:
        case 0x2FC12FC1ul:  // zfs
        case 0x3153464Aul:  // jfs
        case 0xCA451A4Eul:  // bcachefs
            return FileSystemClass::Local;
        case NFS_SUPER_MAGIC:
        case SMB_SUPER_MAGIC:
        case CIFS_SUPER_MAGIC:
        case SMB2_SUPER_MAGIC:
        case V9FS_MAGIC:
        case AFS_SUPER_MAGIC:
        case AFS_FS_MAGIC:
        case CODA_SUPER_MAGIC:
        case 0x00C36400ul:  // ceph
        case 0x0BD00BD0ul:  // lustre
        case 0x19830326ul:  // orangefs
            return FileSystemClass::Network;
        case FUSE_SUPER_MAGIC:
            return FileSystemClass::Fuse;
        case MSDOS_SUPER_MAGIC:
        case EXFAT_SUPER_MAGIC:
        case ISOFS_SUPER_MAGIC:
        case UDF_SUPER_MAGIC:
        case 0x4244ul:      // hfs
        case 0x482Bul:      // hfsplus
        case 0x5346544Eul:  // ntfs
        case 0x7366746Eul:  // ntfs3
            return FileSystemClass::Untimed;
        default:
            return FileSystemClass::Unknown;
    }
}

int64_t Nanoseconds(const struct timespec& time) {
    return static_cast<int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// What the two calls tell, whether of a descriptor or of a path.
bool Fill(const struct stat& status, const struct statfs& system, FileState& state) {
    if (!S_ISREG(status.st_mode)) return false;
    state.device = static_cast<uint64_t>(status.st_dev);
    state.index = static_cast<uint64_t>(status.st_ino);
    state.size = static_cast<uint64_t>(status.st_size);
    state.modified = Nanoseconds(status.st_mtim);
    state.changed = Nanoseconds(status.st_ctim);
    state.system = ClassOf(system.f_type);
    return true;
}

}  // namespace

bool StateOfDescriptor(int fd, FileState& state) {
    struct stat status;
    struct statfs system;
    return fstat(fd, &status) == 0 && fstatfs(fd, &system) == 0 && Fill(status, system, state);
}

bool StateOf(std::FILE* file, FileState& state) { return StateOfDescriptor(fileno(file), state); }

// Looked at, never opened: a served file is not touched. Should the path
// name another file between the two calls, its file system's class is
// the other's; a file system that pseudo files live on is Unknown, never
// trusted.
bool StateOfPath(const char* longPath, FileState& state) {
    const platform::host::ReachablePath reached(longPath);
    const char* const path = reached.get();
    struct stat status;
    struct statfs system;
    return path != nullptr && stat(path, &status) == 0 && statfs(path, &system) == 0 && Fill(status, system, state);
}

int64_t Now() {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return Nanoseconds(now);
}

}  // namespace korm::cache
