// The engine module's settings file of these tests: beside the engine
// module, which is beside the test program.
#pragma once

#include <windows.h>

#include <string>

namespace korm::test {

inline std::string EngineSettingsFile() {
    char name[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, name, sizeof name);
    const std::string path(name, length);
    return path.substr(0, path.find_last_of('\\') + 1) + "KORMW32X.INI";
}

}  // namespace korm::test
