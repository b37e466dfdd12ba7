// Which backend the engine runs and with what: from the settings file beside
// the engine module, and from the OpenParams path where that names a ClamAV
// database or a clamd address. Read once per library open.
#pragma once

#include <cstdint>
#include <string>

#include "engine/cache/result_cache.h"
#include "kormw32_reports.h"

namespace korm::engine {

// The settings file's name, beside the engine module.
inline constexpr char kSettingsFileName[] = "KORMW32X.INI";
inline constexpr char kClamdPrefix[] = "clamd:";

struct Settings {
    uint8_t backend = KORMX_BACKEND_DEMO;
    std::string signatures;  // the demo's signature file: the OpenParams path
    std::string database;
    std::string clamd;
    // libclamav's limits; 0 keeps libclamav's own default.
    uint64_t maxFilesize = 0;
    uint64_t maxScansize = 0;
    uint64_t maxFiles = 0;
    uint64_t maxRecursion = 0;
    // clamd's own default; a file longer than this is not sent.
    uint64_t streamMaxLength = 25ull * 1024 * 1024;
    uint64_t clamdTimeout = 120;  // seconds for one answer of the daemon
    // The device or image file of each drive's boot sector, and the memory
    // image; empty: that scan is not served. Read only when scanned.
    std::string bootSources[KORMX_DRIVES];
    std::string memoryImage;
    cache::CacheSettings cache;
};

// Every setting that can change a verdict, as bytes for the cache's key.
std::string VerdictSettings(const Settings& settings);

struct SettingsError {
    uint32_t open = KORMX_OPEN_DONE;  // KORMX_OPEN_*
    uint8_t setting = KORMX_SETTING_NONE;
};

// Reads the settings file at settingsPath (no file: no settings), then the
// OpenParams path, into settings. The open result and the failed setting
// when something is wrong.
SettingsError ReadSettings(const std::string& settingsPath, const char* openPath, Settings& settings);

// The limits a client put in the OpenParams' engine bytes (KORMX_OpenParams)
// take the place of the settings file's.
void TakeOpenLimits(const KORM_OpenParams& params, Settings& settings);

// Where the settings file of this module lies; empty when that is unknown.
std::string SettingsFilePath();

enum class PathKind { Missing, File, Directory, Socket };
PathKind KindOfPath(const char* path);
// A clamd address that is a Unix socket's path (never on Windows).
bool IsSocketPath(const char* address);

}  // namespace korm::engine
