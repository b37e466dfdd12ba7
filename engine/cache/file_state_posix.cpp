#include <linux/magic.h>
#include <sys/stat.h>

#include <ctime>

#include "engine/cache/file_state.h"
#include "platform/host/file_status.h"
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

// What the file's status and its file system's type tell, whether of a descriptor or of a path.
bool Fill(const platform::host::FileStatus& looked, FileState& state) {
    const struct stat& status = looked.status;
    if (!S_ISREG(status.st_mode)) return false;
    state.device = static_cast<uint64_t>(status.st_dev);
    state.index = static_cast<uint64_t>(status.st_ino);
    state.size = static_cast<uint64_t>(status.st_size);
    state.modified = Nanoseconds(status.st_mtim);
    state.changed = Nanoseconds(status.st_ctim);
    state.system = ClassOf(looked.systemType);
    return true;
}

}  // namespace

bool StateOfDescriptor(int fd, FileState& state) {
    platform::host::FileStatus looked;
    return platform::host::StatusOfDescriptor(fd, looked) && Fill(looked, state);
}

bool StateOf(std::FILE* file, FileState& state) { return StateOfDescriptor(fileno(file), state); }

// Looked at, never opened for reading: a served file is not touched. A file
// system that pseudo files live on is Unknown, never trusted.
bool StateOfPath(const char* longPath, FileState& state) {
    const platform::host::ReachablePath reached(longPath);
    platform::host::FileStatus looked;
    return reached.get() != nullptr && platform::host::StatusOfPath(reached.get(), looked) && Fill(looked, state);
}

int64_t Now() {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return Nanoseconds(now);
}

}  // namespace korm::cache
