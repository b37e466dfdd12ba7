// Why a search found nothing. A folder that opens but cannot be entered
// (read without execute permission) lists names whose entries cannot be
// looked at: it cannot be read either.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/host/long_path.h"
#include "platform/platform.h"

namespace korm::platform {

SearchFailure WhyNothingFound(const char* pattern) {
    char folder[KORM_PATH_SIZE] = ".";
    if (const char* const slash = std::strrchr(pattern, '/')) {
        const std::size_t length = static_cast<std::size_t>(slash - pattern) + 1;
        if (length >= sizeof folder) return SearchFailure::Missing;
        std::memcpy(folder, pattern, length);
        folder[length] = '\0';
    }
    const host::ReachablePath reached(folder);
    DIR* const opened = reached.get() != nullptr ? opendir(reached.get()) : nullptr;
    if (opened == nullptr) {
        return errno == ENOENT || errno == ENOTDIR ? SearchFailure::Missing : SearchFailure::Denied;
    }
    struct stat status;
    const bool entered = fstatat(dirfd(opened), ".", &status, 0) == 0;
    const int why = errno;
    closedir(opened);
    if (!entered) return why == ENOENT ? SearchFailure::Missing : SearchFailure::Denied;
    return SearchFailure::NothingMatched;
}

}  // namespace korm::platform
