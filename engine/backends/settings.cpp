/*
 * Works out which backend runs and with what limits, from a settings file, an environment variable
 * and the path given at open. ReadSettings resets the result, lets ReadFile pass each line through
 * ReadLine to Apply, then lays the cache variable and the open path over it. TakeOpenLimits adds
 * the caller's own limits and has to run after ReadSettings, which would wipe them. An error
 * carries the setting at fault, and for a bad line its number and text; the settings may then be
 * half filled and are not to be used.
 */
#include "engine/backends/settings.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "engine/backends/demo/signatures.h"
#include "engine/cache/key_bytes.h"
#include "engine/system/system.h"
#include "engine/system/text_lines.h"

namespace korm::engine {
namespace {

constexpr std::size_t kMaxSettingsFile = 64 * 1024;
constexpr char kUtf8Mark[] = "\xEF\xBB\xBF";

// Text of nothing but white space comes back empty. The casts matter because isspace is undefined
// for a negative char, which a byte of UTF-8 text can be.
std::string Trim(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

bool SameText(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// A number with an optional K, M or G: sizes and counts alike, up to 4G
// (the 32-bit range and its end); 0 is no limit of ours and is refused, so
// a typo never lifts one.
bool ParseNumber(const std::string& text, uint64_t& value) {
    constexpr uint64_t kMost = 4ull * 1024 * 1024 * 1024;
    std::size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
    unsigned long long number = 0;
    if (!ParseDecimal(text.data(), digits, kMost, number)) return false;
    uint64_t unit = 1;
    // Exactly one character may follow the digits, so 10M passes and 10MB does not.
    if (digits + 1 == text.size()) {
        switch (std::toupper(static_cast<unsigned char>(text[digits]))) {
            case 'K': unit = 1024; break;
            case 'M': unit = 1024 * 1024; break;
            case 'G': unit = 1024 * 1024 * 1024; break;
            default: return false;
        }
    } else if (digits != text.size()) {
        return false;
    }
    // Dividing the limit instead of multiplying the number avoids overflow. With G the quotient is
    // 4: 4G gives 4294967296, the most allowed, and 5G is refused.
    if (number == 0 || number > kMost / unit) return false;
    value = number * unit;
    return true;
}

bool IsDigits(const char* text) {
    if (*text == '\0') return false;
    for (; *text != '\0'; ++text) {
        if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
    }
    return true;
}

// A host:port text: a host of two characters or more (so that a drive
// letter is never one) and a port of digits.
bool IsHostAndPort(const char* text) {
    // The last colon splits host from port. In C:123 it stands at index 1, below the two
    // characters a host needs, and a text with a slash or backslash is left to count as a path.
    const char* const colon = std::strrchr(text, ':');
    if (colon == nullptr || colon - text < 2) return false;
    if (std::strpbrk(text, "/\\") != nullptr) return false;
    return IsDigits(colon + 1);
}

bool ValidClamdAddress(const std::string& address) {
    if (address.empty() || address.find(',') != std::string::npos) return false;
    if (IsHostAndPort(address.c_str())) {
        // The text is known to end in digits here. strtoul answers ULONG_MAX for a number too
        // large for it, so an overlong port fails the range test rather than wrapping into it.
        const unsigned long port = std::strtoul(address.c_str() + address.rfind(':') + 1, nullptr, 10);
        return port > 0 && port < 65536;
    }
    return IsSocketPath(address.c_str());
}

// A list of file system classes whose change times are to be trusted.
bool ParseTrust(const std::string& value, cache::CacheSettings& settings) {
    // Commas, blanks and tabs all separate, and empty words between them are skipped: "network,
    // fuse" yields network, an empty word and fuse. A value of separators alone names nothing and
    // is refused through any.
    std::size_t at = 0;
    bool any = false;
    while (at < value.size()) {
        const std::size_t end = value.find_first_of(", \t", at);
        const std::string word = value.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (SameText(word, "network")) settings.trustNetwork = true;
        else if (SameText(word, "fuse")) settings.trustFuse = true;
        else if (!word.empty()) return false;
        any = any || !word.empty();
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return any;
}

// One address or several, none empty, none twice.
bool ValidClamdSetting(const std::string& setting) {
    // ClamdAddresses keeps empty entries, so a doubled or trailing comma shows up here as an empty
    // address and fails ValidClamdAddress.
    const std::vector<std::string> addresses = ClamdAddresses(setting);
    if (addresses.empty() || addresses.size() > kMaxClamdDaemons) return false;
    for (std::size_t at = 0; at < addresses.size(); ++at) {
        if (!ValidClamdAddress(addresses[at])) return false;
        for (std::size_t before = 0; before < at; ++before) {
            if (addresses[before] == addresses[at]) return false;
        }
    }
    return true;
}

// Points into the caller's settings, so Apply can store through it; null for a setting that is not
// a plain number.
uint64_t* NumberOf(Settings& settings, uint8_t setting) {
    switch (setting) {
        case KORMX_SETTING_MAX_FILESIZE: return &settings.maxFilesize;
        case KORMX_SETTING_MAX_SCANSIZE: return &settings.maxScansize;
        case KORMX_SETTING_MAX_FILES: return &settings.maxFiles;
        case KORMX_SETTING_MAX_RECURSION: return &settings.maxRecursion;
        case KORMX_SETTING_STREAM_MAX_LENGTH: return &settings.streamMaxLength;
        case KORMX_SETTING_CLAMD_TIMEOUT: return &settings.clamdTimeout;
        case KORMX_SETTING_CLAMD_SESSIONS: return &settings.clamdSessions;
        default: return nullptr;
    }
}

// The detection bit of a yes-or-no setting; 0 for every other setting.
uint8_t DetectionOf(uint8_t setting) {
    switch (setting) {
        case KORMX_SETTING_DETECT_PUA: return KORMX_DETECT_PUA;
        case KORMX_SETTING_HEURISTIC_ALERTS: return KORMX_DETECT_HEURISTICS;
        case KORMX_SETTING_ALERT_ENCRYPTED: return KORMX_DETECT_ENCRYPTED;
        case KORMX_SETTING_ALERT_MACROS: return KORMX_DETECT_MACROS;
        default: return 0;
    }
}

// False means the value is not allowed. Some cases store it before they judge it, which is
// harmless only because a false result ends the whole read with an error.
bool Apply(uint8_t setting, const std::string& value, Settings& settings, bool& backendGiven) {
    if (const uint8_t bit = DetectionOf(setting); bit != 0) {
        const bool yes = SameText(value, "yes");
        if (!yes && !SameText(value, "no")) return false;
        // Changes this setting's bit alone, so the yes-or-no settings may come in any order
        // without undoing one another.
        settings.detection = static_cast<uint8_t>(yes ? settings.detection | bit : settings.detection & ~bit);
        return true;
    }
    switch (setting) {
        case KORMX_SETTING_BACKEND:
            // Set before the name is checked; ReadFile uses it to tell a backend named in the file
            // from one it has to infer.
            backendGiven = true;
            if (SameText(value, "demo")) settings.backend = KORMX_BACKEND_DEMO;
            else if (SameText(value, "libclamav")) settings.backend = KORMX_BACKEND_LIBCLAMAV;
            else if (SameText(value, "clamd")) settings.backend = KORMX_BACKEND_CLAMD;
            else return false;
            return true;
        case KORMX_SETTING_DATABASE:
            settings.database = value;
            return !value.empty();
        case KORMX_SETTING_CLAMD:
            settings.clamd = value;
            return ValidClamdSetting(value);
        case KORMX_SETTING_MEMORY_IMAGE:
            settings.memoryImage = value;
            return !value.empty();
        case KORMX_SETTING_CACHE:
            settings.cache.on = SameText(value, "on");
            return settings.cache.on || SameText(value, "off");
        case KORMX_SETTING_CACHE_PATH:
            settings.cache.folder = value;
            return !value.empty();
        case KORMX_SETTING_CACHE_SIZE:
            // Bounded at both ends: a size over the cache's largest is refused, and so is one too
            // small to hold a single record.
            return ParseNumber(value, settings.cache.size) && settings.cache.size <= cache::kLargestSize &&
                   cache::RecordsFitting(settings.cache.size) > 0;
        case KORMX_SETTING_CACHE_TRUST: return ParseTrust(value, settings.cache);
        // kormscan's walk reads them; the engine keeps none.
        case KORMX_SETTING_EXCLUDE:
        case KORMX_SETTING_EXCLUDE_DIR:
        case KORMX_SETTING_INCLUDE:
        case KORMX_SETTING_INCLUDE_DIR: return !value.empty();
        default: break;
    }
    // The boot keys must stay numbered in one unbroken run, since the distance from
    // KORMX_SETTING_BOOT_A is the index: the key two after it fills slot 2.
    if (setting >= KORMX_SETTING_BOOT_A && setting <= KORMX_SETTING_BOOT_Z) {
        settings.bootSources[setting - KORMX_SETTING_BOOT_A] = value;
        return !value.empty();
    }
    // Every key not handled above has to be known to NumberOf, as its pointer is used unchecked. A
    // new setting therefore needs a case in one of the two switches, or a bit in DetectionOf.
    uint64_t* const number = NumberOf(settings, setting);
    if (!ParseNumber(value, *number)) return false;
    return setting != KORMX_SETTING_CLAMD_SESSIONS || *number <= kMaxClamdSessions;
}

// One line: empty, a comment (; or #), a [section] (sections only group),
// or key = value.
SettingsError ReadLine(const std::string& raw, Settings& settings, bool& backendGiven, uint64_t& seen) {
    std::size_t keyAt = 0, keyLength = 0, valueAt = 0, valueLength = 0;
    // Zero means the line sets nothing, a negative result that it is malformed; otherwise the four
    // offsets and lengths cut key and value out of the raw text.
    const int kind = KORMX_SettingLine(raw.data(), raw.size(), &keyAt, &keyLength, &valueAt, &valueLength);
    if (kind == 0) return {};
    const std::string line = Trim(raw);
    if (kind < 0) return {KORMX_OPEN_BAD_SETTINGS, KORMX_SETTING_FILE, 0, line};
    const std::string key = raw.substr(keyAt, keyLength);
    const std::string value = raw.substr(valueAt, valueLength);
    static_assert(KORMX_SETTING_COUNT <= 64, "one bit a setting");
    // The keys are the settings' own names, every one after the file itself.
    for (uint8_t setting = KORMX_SETTING_BACKEND; setting < KORMX_SETTING_COUNT; ++setting) {
        if (!SameText(key, KORMX_SETTING_NAMES[setting])) continue;
        const uint64_t bit = uint64_t{1} << setting;
        // Twice the same key is a mistake whichever one was meant, but for
        // the walk patterns, which add up.
        if (((seen & bit) != 0 && !KORMX_SettingRepeats(setting)) || !Apply(setting, value, settings, backendGiven)) {
            return {KORMX_OPEN_BAD_SETTINGS, setting, 0, line};
        }
        seen |= bit;
        return {};
    }
    // A key that matches no name is an error, not skipped, so a misspelt setting cannot go
    // unnoticed. It is reported against the file, there being no setting to blame.
    return {KORMX_OPEN_BAD_SETTINGS, KORMX_SETTING_FILE, 0, line};
}

// No path, or nothing at that path, is no error: the defaults stand and present stays false, which
// ReadSettings later uses to fall back to the demo. A file that exists but cannot be opened does
// fail.
SettingsError ReadFile(const std::string& path, Settings& settings, bool& present) {
    present = false;
    if (path.empty() || KindOfPath(path.c_str()) == PathKind::Missing) return {};
    present = true;
    // Opened as every file the engine reads: a pipe in its place never
    // holds up the open.
    std::FILE* const file = OpenRegularFile(path.c_str());
    if (file == nullptr) return {KORMX_OPEN_BAD_SETTINGS, KORMX_SETTING_FILE};
    // One byte more than allowed, so that a single read tells a file of exactly 65536 bytes, which
    // passes, from a longer one, which fills all 65537.
    std::string text(kMaxSettingsFile + 1, '\0');
    const std::size_t got = std::fread(text.data(), 1, text.size(), file);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    // A zero byte is refused because the comparisons work on C strings and would stop at it,
    // taking a longer value for a shorter one.
    if (failed || got > kMaxSettingsFile || std::memchr(text.data(), '\0', got) != nullptr) {
        return {KORMX_OPEN_BAD_SETTINGS, KORMX_SETTING_FILE};
    }
    text.resize(got);
    // Editors on Windows start a UTF-8 file with a byte-order mark.
    if (text.compare(0, sizeof kUtf8Mark - 1, kUtf8Mark) == 0) text.erase(0, sizeof kUtf8Mark - 1);
    bool backendGiven = false;
    uint64_t seen = 0;
    std::size_t start = 0;
    // A newline at the very end starts no further line, while empty lines in between still count,
    // so the number matches what an editor shows.
    for (uint32_t number = 1; start < text.size(); ++number) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        SettingsError error = ReadLine(text.substr(start, end - start), settings, backendGiven, seen);
        if (error.open != KORMX_OPEN_DONE) {
            error.line = number;
            return error;
        }
        start = end + 1;
    }
    // With no backend key the other keys decide, a clamd address before a database. This waits for
    // the end of the file because keys may come in any order.
    if (!backendGiven) {
        if (!settings.clamd.empty()) settings.backend = KORMX_BACKEND_CLAMD;
        else if (!settings.database.empty()) settings.backend = KORMX_BACKEND_LIBCLAMAV;
    }
    // A file that sets only limits or cache options leaves chosenBy alone, so that an open path
    // can still claim the choice.
    if (backendGiven || !settings.clamd.empty() || !settings.database.empty()) {
        settings.chosenBy = KORMX_CHOSEN_SETTINGS;
    }
    // The file has to be complete in itself: a backend named without its database or address fails
    // here, before the open path is looked at.
    if (settings.backend == KORMX_BACKEND_LIBCLAMAV && settings.database.empty()) {
        return {KORMX_OPEN_BAD_SETTINGS, KORMX_SETTING_DATABASE};
    }
    if (settings.backend == KORMX_BACKEND_CLAMD && settings.clamd.empty()) {
        return {KORMX_OPEN_BAD_SETTINGS, KORMX_SETTING_CLAMD};
    }
    return {};
}

// A program that runs with more rights than its caller never takes the
// cache's place from the environment.
const char* CacheVariable() {
#if defined(_WIN32)
    return std::getenv(KORMX_CACHE_VARIABLE);
#else
    return secure_getenv(KORMX_CACHE_VARIABLE);
#endif
}

}  // namespace

// Six numbers in a fixed order and without names, so position alone tells them apart: reordering
// them or adding one changes the bytes for the same settings. Detection is widened because the
// braced list needs a single type.
std::string VerdictSettings(const Settings& settings) {
    std::string bytes;
    for (const uint64_t value : {settings.maxFilesize, settings.maxScansize, settings.maxFiles, settings.maxRecursion,
                                 settings.streamMaxLength, uint64_t{settings.detection}}) {
        cache::AppendNumber(bytes, value);
    }
    return bytes;
}

// Never returns an empty list: empty text gives one empty address. "a:1, b:2" gives a:1 and b:2,
// and "a:1,,b:2" gives three with an empty one in the middle.
std::vector<std::string> ClamdAddresses(const std::string& setting) {
    std::vector<std::string> addresses;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = setting.find(',', start);
        addresses.push_back(Trim(setting.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
        if (comma == std::string::npos) return addresses;
        start = comma + 1;
    }
}

bool HasDatabaseExtension(const char* path) {
    static const char* const kExtensions[] = {
        ".cvd", ".cld", ".cud", ".hdb", ".hsb", ".hdu", ".hsu", ".mdb", ".msb", ".mdu", ".msu",
        ".ndb", ".ndu", ".ldb", ".ldu", ".idb", ".cdb", ".cfg", ".crb", ".cat", ".fp",  ".sfp",
        ".ign", ".ign2", ".ftm", ".pdb", ".gdb", ".wdb", ".yar", ".yara", ".cbc", ".info"};
    // The comparison runs from the last dot to the end of the path, so main.cvd matches whatever
    // its case, while x.cvd/main does not, its tail being ".cvd/main".
    const char* const dot = std::strrchr(path, '.');
    if (dot == nullptr) return false;
    for (const char* extension : kExtensions) {
        if (strcasecmp(dot, extension) == 0) return true;
    }
    return false;
}

// The open path must not be null; an empty one names nothing and leaves a backend chosen by the
// file in place. A broken settings file fails the open even where the path would have decided.
SettingsError ReadSettings(const std::string& settingsPath, const char* openPath, Settings& settings) {
    settings = Settings{};
    bool present = false;
    const SettingsError fileError = ReadFile(settingsPath, settings, present);
    if (fileError.open != KORMX_OPEN_DONE) return fileError;
    // The variable wins over the file's cache keys. The exact word off turns the cache off and
    // keeps the folder; other text is taken as the folder and turns it on. Unset or empty, it
    // changes nothing.
    if (const char* const cache = CacheVariable(); cache != nullptr && cache[0] != '\0') {
        settings.cache.on = std::strcmp(cache, "off") != 0;
        if (settings.cache.on) settings.cache.folder = cache;
    }
    // The OpenParams path, where it names a database or a clamd address,
    // decides over the file; any other path is the demo's signature file.
    // A database's name says less than its content: a file of demo
    // signatures may carry a ClamAV extension (sigs.cfg).
    if (std::strncmp(openPath, kClamdPrefix, sizeof kClamdPrefix - 1) == 0) {
        // After the prefix a comma-separated list may follow, hence the check for a whole setting.
        // The bare address further down is checked as a single one, so a comma fails there.
        settings.backend = KORMX_BACKEND_CLAMD;
        settings.chosenBy = KORMX_CHOSEN_PATH;
        settings.clamd = openPath + sizeof kClamdPrefix - 1;
        if (!ValidClamdSetting(settings.clamd)) return {KORMX_OPEN_BAD_SETTINGS, KORMX_SETTING_CLAMD};
        return {};
    }
    // If none of the branches below applies, the file has chosen libclamav or clamd and the path
    // is ignored: a file naming clamd keeps it when the path is, say, a plain text file.
    const PathKind kind = KindOfPath(openPath);
    if (IsHostAndPort(openPath) || kind == PathKind::Socket) {
        settings.backend = KORMX_BACKEND_CLAMD;
        settings.chosenBy = KORMX_CHOSEN_PATH;
        settings.clamd = openPath;
        if (!ValidClamdAddress(settings.clamd)) return {KORMX_OPEN_BAD_SETTINGS, KORMX_SETTING_CLAMD};
    } else if (kind == PathKind::Directory || (HasDatabaseExtension(openPath) && !demo::IsSignatureFile(openPath))) {
        settings.backend = KORMX_BACKEND_LIBCLAMAV;
        settings.chosenBy = KORMX_CHOSEN_PATH;
        settings.database = openPath;
    } else if (!present || settings.backend == KORMX_BACKEND_DEMO) {
        settings.backend = KORMX_BACKEND_DEMO;
        settings.signatures = openPath;
        // A signature file of the caller's chooses the demo.
        if (openPath[0] != '\0' && settings.chosenBy == KORMX_CHOSEN_DEFAULT) settings.chosenBy = KORMX_CHOSEN_PATH;
    }
    return {};
}

std::string FindSettingsFile() {
    // The system's file comes before the one beside the module. The first that exists is used
    // alone; the two are never merged. An empty candidate means the platform offers no such place.
    for (const std::string& candidate : {SystemSettingsFile(), ModuleSettingsFile()}) {
        if (!candidate.empty() && KindOfPath(candidate.c_str()) != PathKind::Missing) return candidate;
    }
    return {};
}

void TakeOpenLimits(const KORM_OpenParams& params, Settings& settings) {
    KORMX_OpenParams given;
    std::memcpy(&given, &params, sizeof given);
    // Without the marker the caller gave no limits, and the settings stay as they were read.
    if (std::memcmp(given.limitsMarker, KORMX_LIMITS_MARKER, sizeof given.limitsMarker) != 0) return;
    const struct {
        uint32_t value;
        uint64_t Settings::*setting;
    } limits[] = {
        {given.maxFilesize, &Settings::maxFilesize},
        {given.maxScansize, &Settings::maxScansize},
        {given.maxFiles, &Settings::maxFiles},
        {given.maxRecursion, &Settings::maxRecursion},
    };
    for (const auto& limit : limits) {
        // Zero means not given, so a caller can replace a limit from the file but cannot clear it
        // this way.
        if (limit.value != 0) settings.*limit.setting = limit.value;
    }
    // Off is applied last and wins where a bit is in both masks: detection 1 with 2 in both on and
    // off becomes 3, then 1 again.
    settings.detection = static_cast<uint8_t>((settings.detection | given.detectOn) & ~given.detectOff);
}

// Names the first yes-or-no setting whose bit differs from its default, whether switched on or
// off. A setting in the range without a bit would be passed over, since 0 equals 0 on both sides.
uint8_t DetectionSetting(uint8_t detection) {
    for (uint8_t setting = KORMX_SETTING_DETECT_PUA; setting <= KORMX_SETTING_ALERT_MACROS; ++setting) {
        const uint8_t bit = DetectionOf(setting);
        if ((detection & bit) != (KORMX_DETECT_DEFAULT & bit)) return setting;
    }
    return KORMX_SETTING_NONE;
}

}  // namespace korm::engine
