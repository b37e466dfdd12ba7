// The engine module's folder and what a path names, on the host.
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "engine/backends/settings.h"

namespace korm::engine {

// A program that runs with more rights than its caller reads no file the
// caller's environment names.
std::string SystemSettingsFile() {
    const char* const standIn = secure_getenv(kSettingsVariable);
    return standIn != nullptr ? standIn : kSystemSettingsFile;
}

std::string ModuleSettingsFile() {
    Dl_info info = {};
    if (dladdr(reinterpret_cast<void*>(&ModuleSettingsFile), &info) == 0 || info.dli_fname == nullptr) return {};
    std::string path = info.dli_fname;
    const std::size_t slash = path.rfind('/');
    path.resize(slash == std::string::npos ? 0 : slash + 1);
    return path + kSettingsFileName;
}

PathKind KindOfPath(const char* path) {
    struct stat status;
    if (path[0] == '\0' || stat(path, &status) != 0) return PathKind::Missing;
    if (S_ISDIR(status.st_mode)) return PathKind::Directory;
    if (S_ISSOCK(status.st_mode)) return PathKind::Socket;
    return PathKind::File;
}

bool IsSocketPath(const char* address) { return address[0] == '/' || address[0] == '.'; }

}  // namespace korm::engine
