/*
 * Asks statfs which file system holds a path; one that cannot be reached or queried gives false.
 */
#include "platform/host/pseudo_file_system.h"

#include <sys/vfs.h>

#include "platform/host/long_path.h"

namespace korm::platform::host {

bool OnPseudoFileSystem(const char* path) {
    const ReachablePath reached(path);
    struct statfs status;
    return reached.get() != nullptr && statfs(reached.get(), &status) == 0 && IsPseudoFileSystem(status.f_type);
}

}  // namespace korm::platform::host
