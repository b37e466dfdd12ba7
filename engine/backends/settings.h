// Which backend the engine runs and with what: from the settings file (the
// system's, else the one beside the engine module), and from the OpenParams
// path where that names a ClamAV database or a clamd address. Read once per
// library open.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/cache/result_cache.h"
#include "kormw32_reports.h"

namespace korm::engine {

// The settings file's name, beside the engine module.
inline constexpr char kSettingsFileName[] = "KORMW32X.INI";
// Where a system keeps it (host), and what stands in for that file and for
// ClamAV's installed database folder when set (tests; empty: none).
inline constexpr char kSystemSettingsFile[] = "/etc/kormw32/kormw32x.ini";
inline constexpr char kSettingsVariable[] = "KORMW32X_SETTINGS";
inline constexpr char kInstalledDatabaseVariable[] = "KORMW32X_INSTALLED_DATABASE";
inline constexpr char kClamdPrefix[] = "clamd:";
// The clamd setting names up to this many daemons, with commas between.
inline constexpr std::size_t kMaxClamdDaemons = 16;
inline constexpr uint64_t kMaxClamdSessions = 256;

struct Settings {
    uint8_t backend = KORMX_BACKEND_DEMO;
    uint8_t chosenBy = KORMX_CHOSEN_DEFAULT;  // KORMX_CHOSEN_*
    std::string signatures;  // the demo's signature file: the OpenParams path
    std::string database;
    std::string clamd;
    // libclamav's limits; 0 keeps libclamav's own default.
    uint64_t maxFilesize = 0;
    uint64_t maxScansize = 0;
    uint64_t maxFiles = 0;
    uint64_t maxRecursion = 0;
    uint8_t detection = KORMX_DETECT_DEFAULT;  // KORMX_DETECT_*
    // clamd's own default; a file longer than this is not sent.
    uint64_t streamMaxLength = 25ull * 1024 * 1024;
    // Seconds for connecting, for sending one request and for each answer.
    uint64_t clamdTimeout = 120;
    // Sessions open at once over all daemons: as many as scans run at once.
    uint64_t clamdSessions = 32;
    // The device or image file of each drive's boot sector, and the memory
    // image; empty: that scan is not served. Read only when scanned.
    std::string bootSources[KORMX_DRIVES];
    std::string memoryImage;
    cache::CacheSettings cache;
};

// Every setting that can change a verdict, as bytes for the cache's key.
std::string VerdictSettings(const Settings& settings);

struct SettingsError {
    SettingsError() = default;
    SettingsError(uint32_t result, uint8_t failed, uint32_t lineNumber = 0, std::string text = {})
        : open(result), setting(failed), line(lineNumber), words(std::move(text)) {}

    uint32_t open = KORMX_OPEN_DONE;  // KORMX_OPEN_*
    uint8_t setting = KORMX_SETTING_NONE;
    uint32_t line = 0;  // the settings file's line that is wrong; 0: no line
    std::string words;  // that line as written, or the backend's own words
};

// Reads the settings file at settingsPath (no file: no settings), then the
// OpenParams path, into settings. The open result and the failed setting
// when something is wrong.
SettingsError ReadSettings(const std::string& settingsPath, const char* openPath, Settings& settings);

// The settings file an open reads: the system's, else the one beside the
// module; empty when there is neither.
std::string FindSettingsFile();
// The system's settings file (empty on Windows) and the one beside this
// module (empty when the module's folder is unknown).
std::string SystemSettingsFile();
std::string ModuleSettingsFile();
// ClamAV's installed database folder, tried when nothing chooses a backend;
// empty where there is none to try (Windows).
std::string InstalledDatabase();
// The limits a client put in the OpenParams' engine bytes (KORMX_OpenParams)
// take the place of the settings file's.
void TakeOpenLimits(const KORM_OpenParams& params, Settings& settings);
// The first detection setting that detection sets otherwise than the
// default; KORMX_SETTING_NONE when none does.
uint8_t DetectionSetting(uint8_t detection);

// The daemons' addresses in the clamd setting, blanks around them dropped.
std::vector<std::string> ClamdAddresses(const std::string& setting);

// Whether a file name ends in the extension of a ClamAV database format.
bool HasDatabaseExtension(const char* path);

enum class PathKind { Missing, File, Directory, Socket };
PathKind KindOfPath(const char* path);
// A clamd address that is a Unix socket's path (never on Windows).
bool IsSocketPath(const char* address);

}  // namespace korm::engine
