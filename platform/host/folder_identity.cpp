// A folder's identity: its device and inode, links followed. File systems
// that show the kernel's state as files (proc, sysfs, cgroup...) are marked,
// so a walk never descends into them; they are only looked for where a
// mount is crossed.
#include <sys/stat.h>
#include <sys/vfs.h>

#include <cstdint>

#include "platform/platform.h"

namespace korm::platform {
namespace {

// statfs magic numbers. devtmpfs shares tmpfs's number and cannot be told
// from it; its entries are devices, which the search marks anyway.
constexpr uint32_t kPseudoFileSystems[] = {
    0x00009fa0,  // proc
    0x62656572,  // sysfs
    0x0027e0eb,  // cgroup
    0x63677270,  // cgroup2
    0x64626720,  // debugfs
    0x74726163,  // tracefs
    0x73636673,  // securityfs
    0x6165676c,  // pstore
    0xcafe4a11,  // bpf
    0x62656570,  // configfs
    0xf97cff8c,  // selinuxfs
    0x43415d53,  // smackfs
    0xde5e81e4,  // efivarfs
    0x65735543,  // fusectl
    0x00001cd1,  // devpts
    0x19800202,  // mqueue
    0x42494e4d,  // binfmt_misc
    0x6e736673,  // nsfs
};

bool OnPseudoFileSystem(const char* path) {
    struct statfs status;
    if (statfs(path, &status) != 0) return false;
    const uint32_t magic = static_cast<uint32_t>(status.f_type);
    for (const uint32_t pseudo : kPseudoFileSystems) {
        if (magic == pseudo) return true;
    }
    return false;
}

}  // namespace

FolderIdentity IdentifyFolder(const char* path, const FolderIdentity* parent) {
    FolderIdentity identity;
    const char* const folder = path[0] == '\0' ? "." : path;
    struct stat status;
    if (stat(folder, &status) != 0 || !S_ISDIR(status.st_mode)) return identity;
    identity.volume = static_cast<uint64_t>(status.st_dev);
    identity.index = static_cast<uint64_t>(status.st_ino);
    identity.known = true;
    const bool sameMount = parent != nullptr && parent->known && parent->volume == identity.volume;
    identity.pseudo = sameMount ? parent->pseudo : OnPseudoFileSystem(folder);
    return identity;
}

}  // namespace korm::platform
