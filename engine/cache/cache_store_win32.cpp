// The Windows build keeps no cache yet: every scan reads its file.
#include <windows.h>

#include "engine/cache/cache_store.h"

namespace korm::cache {

std::string DefaultFolder() {
    char folder[MAX_PATH];
    const DWORD length = GetEnvironmentVariableA("LOCALAPPDATA", folder, sizeof folder);
    if (length == 0 || length >= sizeof folder) return {};
    return std::string(folder) + "\\KORMW32";
}

Store::~Store() = default;

Usable Store::Open(const std::string&) { return Usable::NotBuilt; }

bool Store::Read(Table& table, bool& setAside) {
    table = Table{};
    setAside = false;
    return false;
}

bool Store::Write(Table&, std::size_t) { return false; }

uint64_t Store::FileBytes() const { return 0; }

}  // namespace korm::cache
