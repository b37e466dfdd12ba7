// Why a search found nothing: a folder that cannot be opened for a reason
// other than its absence exists but cannot be read.
#include <dirent.h>

#include <cerrno>
#include <cstring>

#include "platform/platform.h"

namespace korm::platform {

bool SearchDenied(const char* pattern) {
    char folder[KORM_PATH_SIZE] = ".";
    if (const char* const slash = std::strrchr(pattern, '/')) {
        const std::size_t length = static_cast<std::size_t>(slash - pattern) + 1;
        if (length >= sizeof folder) return false;
        std::memcpy(folder, pattern, length);
        folder[length] = '\0';
    }
    DIR* const opened = opendir(folder);
    if (opened != nullptr) {
        closedir(opened);
        return false;
    }
    return errno != ENOENT && errno != ENOTDIR;
}

}  // namespace korm::platform
