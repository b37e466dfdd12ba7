// Opening a file for reading only when it is a plain file with bytes of its
// own: a named pipe, a device, a socket, a folder, or a file of a pseudo
// file system (proc, sysfs and the like, whose reads can wait forever or
// act on the kernel) is looked at, never opened. Shared by the target list
// reader and the engine modules of the host build.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host/file_status.h"
#include "platform/host/long_path.h"
#include "platform/host/pseudo_file_system.h"

namespace korm::platform::host {

// A descriptor open for reading, or -1 (errno ENOENT when nothing is there);
// opened: the status of what was opened, where asked for.
inline int OpenRegularForReading(const char* longPath, struct stat* opened = nullptr) {
    const ReachablePath reached(longPath);
    const char* const path = reached.get();
    if (path == nullptr) return -1;
    FileStatus looked;
    if (!StatusOfPath(path, looked)) return -1;
    const struct stat& before = looked.status;
    if (!S_ISREG(before.st_mode) || IsPseudoFileSystem(looked.systemType)) {
        errno = EINVAL;
        return -1;
    }
    int fd = -1;
    do {
        // O_NONBLOCK: should a pipe take the file's place meanwhile, the
        // open still does not wait for a writer.
        fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    // Of the flags F_SETFL changes, the open set O_NONBLOCK alone: 0 clears it.
    struct stat after;
    if (fstat(fd, &after) != 0 || !S_ISREG(after.st_mode) || after.st_dev != before.st_dev ||
        after.st_ino != before.st_ino || fcntl(fd, F_SETFL, 0) != 0) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    if (opened != nullptr) *opened = after;
    return fd;
}

}  // namespace korm::platform::host
