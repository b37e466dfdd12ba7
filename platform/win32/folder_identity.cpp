// A folder's identity: the volume serial number and file index of the
// folder the path opens, links and junctions followed.
#include "platform/platform.h"
#include "platform/win32/file_identity.h"

namespace korm::platform {

FolderIdentity IdentifyFolder(const char* path, const FolderIdentity* /*parent*/) {
    FolderIdentity identity;
    win32::FileIdentity opened{};
    if (!win32::IdentityOf(path[0] == '\0' ? "." : path, opened) || !opened.folder) return identity;
    identity.volume = opened.volume;
    identity.index = opened.index;
    identity.known = true;
    return identity;
}

}  // namespace korm::platform
