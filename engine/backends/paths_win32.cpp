// The engine module's folder and what a path names, on Windows.
#include <windows.h>

#include "engine/backends/settings.h"

namespace korm::engine {

// Windows keeps a module's settings beside it.
std::string SystemSettingsFile() { return {}; }

std::string ModuleSettingsFile() {
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&ModuleSettingsFile), &module)) {
        return {};
    }
    char name[MAX_PATH];
    const DWORD length = GetModuleFileNameA(module, name, sizeof name);
    if (length == 0 || length >= sizeof name) return {};
    std::string path(name, length);
    const std::size_t separator = path.find_last_of("\\/");
    path.resize(separator == std::string::npos ? 0 : separator + 1);
    return path + kSettingsFileName;
}

PathKind KindOfPath(const char* path) {
    if (path[0] == '\0') return PathKind::Missing;
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::Missing;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::Directory : PathKind::File;
}

// Winsock reaches clamd over TCP only.
bool IsSocketPath(const char*) { return false; }

}  // namespace korm::engine
