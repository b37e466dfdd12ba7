// A folder's identity: its device and inode, links followed. A folder on a
// file system that shows the kernel's state as files is marked, so a walk
// never descends into it; that is looked for only where a mount is crossed.
#include <sys/stat.h>

#include "platform/host/long_path.h"
#include "platform/host/pseudo_file_system.h"
#include "platform/platform.h"

namespace korm::platform {

FolderIdentity IdentifyFolder(const char* path, const FolderIdentity* parent) {
    FolderIdentity identity;
    const char* const folder = path[0] == '\0' ? "." : path;
    const host::ReachablePath reached(folder);
    struct stat status;
    if (reached.get() == nullptr || stat(reached.get(), &status) != 0 || !S_ISDIR(status.st_mode)) return identity;
    identity.volume = static_cast<uint64_t>(status.st_dev);
    identity.index = static_cast<uint64_t>(status.st_ino);
    identity.known = true;
    const bool sameMount = parent != nullptr && parent->known && parent->volume == identity.volume;
    identity.pseudo = sameMount ? parent->pseudo : host::OnPseudoFileSystem(folder);
    return identity;
}

}  // namespace korm::platform
