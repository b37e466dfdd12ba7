/*
 * Opens the scanning engine through KORM_OpenLib and turns what KORM_GetInfo tells of it into
 * failure messages, a description, JSON members and lines on its origin. The flag known, handed in
 * by the caller, says whether the engine is the shipped one, and so whether the extended records
 * may be used. When an open fails, OpenEngine reads the details back itself to name the reason.
 * Otherwise ReadEngine takes one record after the open, and the text functions work from that
 * copy. Paths and engine words are escaped before they go into a message or an origin line.
 */
#include "client/engine.h"

#include <cstring>
#include <vector>

#include "client/escape.h"
#include "kormw32.h"

namespace kormscan {
namespace {

// The words end the "signature file damaged at line N: " message of OpenEngine, so they carry no
// line number or full stop. A code without a case here still gives a readable message.
const char* SignatureErrorWords(uint8_t error) {
    switch (error) {
        case KORMX_SIGNATURES_BAD_LINE: return "too long, a NUL byte, or no line end";
        case KORMX_SIGNATURES_NO_EQUALS: return "no \"=\" between the name and the bytes";
        case KORMX_SIGNATURES_BAD_NAME: return "the name is empty, 64 characters or more, or not printable";
        case KORMX_SIGNATURES_BAD_LENGTH: return "not 4 to 128 bytes in pairs of hexadecimal digits";
        case KORMX_SIGNATURES_BAD_HEX: return "a character that is not a hexadecimal digit";
        case KORMX_SIGNATURES_TOO_MANY: return "more signatures than the engine holds";
        default: return "damaged";
    }
}

// Used for a failed open and, in EngineOrigin, for the stored result of the installed database.
// KORMX_OPEN_DAMAGED has no case because OpenEngine words it itself, with the line number; here it
// would fall to the default.
const char* OpenFailureWords(uint32_t result) {
    switch (result) {
        case KORMX_OPEN_BAD_SETTINGS: return "wrong setting";
        case KORMX_OPEN_NO_BACKEND: return "this engine module has no such backend";
        case KORMX_OPEN_NO_DATABASE: return "cannot read the ClamAV database";
        case KORMX_OPEN_BAD_DATABASE: return "ClamAV refuses the database";
        case KORMX_OPEN_CLAMD_AWAY: return "clamd does not answer";
        default: return "cannot read signature file";
    }
}

// Gives a string of its own, so that it can stand inside a concatenation: "a%b" becomes "a%25b".
// The text must end in a NUL, since AppendEscaped reads up to it.
std::string Escaped(const char* text) {
    std::string out;
    AppendEscaped(out, text);
    return out;
}

// The engine's own words, one message a line.
std::vector<std::string> Lines(const char* words) {
    std::vector<std::string> lines;
    const std::string all = words;
    for (std::size_t start = 0; start < all.size();) {
        std::size_t end = all.find('\n', start);
        if (end == std::string::npos) end = all.size();
        // Empty lines are dropped, and a last line needs no line end. For "ab\n\ncd" the starts
        // are 0, 3 and 4: "ab" is kept, the empty piece at 3 is not, and "cd" runs to the size, 6.
        if (end > start) lines.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// A wrong setting: the file and line where it is, the line as written, the
// key and what it takes.
std::string SettingMessage(const KORMX_EngineDetails& details, const std::string& path) {
    // Used as an index into two tables without a check here: the caller must have made sure that
    // it is below KORMX_SETTING_COUNT, as OpenEngine does.
    const uint8_t setting = details.info.failedSetting;
    const std::string key = KORMX_SETTING_NAMES[setting];
    const std::string takes = std::string(KORMX_SETTING_VALUES[setting]);
    // The path of this command line gave it.
    if (details.chosenBy == KORMX_CHOSEN_PATH && details.settingsLine == 0 && !path.empty() &&
        (setting == KORMX_SETTING_CLAMD || setting == KORMX_SETTING_DATABASE)) {
        // The value came from the command line, so the message shows that path where the others
        // show a file and line.
        return "wrong setting: \"" + key + "\" (" + Escaped(path.c_str()) + ") takes " + takes;
    }
    std::string where = details.settingsFile[0] != '\0' ? Escaped(details.settingsFile) : "the settings file";
    if (details.settingsLine == 0) {
        if (setting == KORMX_SETTING_FILE) return where + ": cannot read the settings file";
        return where + ": wrong setting: \"" + key + "\" is missing or refused; it takes " + takes;
    }
    where += ":" + std::to_string(details.settingsLine) + ": \"" + Escaped(details.words) + "\": ";
    // With a line number, KORMX_SETTING_FILE no longer means an unreadable file but a line that is
    // no setting, so there is no key to quote.
    if (setting == KORMX_SETTING_FILE) return where + "not a setting; the file holds " + takes;
    return where + "wrong setting: \"" + key + "\" takes " + takes;
}

}  // namespace

bool IsShippedEngine() {
    alignas(8) static uint8_t info[4096];
    // The buffer is static and keeps the last answer, so it is cleared before each call: a marker
    // found afterwards was written by this call.
    std::memset(info, 0, sizeof info);
    KORM_GetInfo(reinterpret_cast<KORM_EngineInfo*>(info));
    return std::memcmp(info, KORMX_MARKER, sizeof KORMX_MARKER) == 0;
}

EngineFacts ReadEngine(bool known) {
    EngineFacts engine;
    engine.known = known;
    // Another engine is not asked at all: its details stay zero, and the text functions look at
    // known before they use them.
    if (!known) return engine;
    // The request travels in the same record that receives the answer, so it has to be in place
    // before KORM_GetInfo is called.
    std::memcpy(engine.details.info.marker, KORMX_DETAILS_REQUEST, sizeof KORMX_DETAILS_REQUEST);
    KORM_GetInfo(reinterpret_cast<KORM_EngineInfo*>(&engine.details));
    // These fields are read as C strings later on. Ending each one here keeps those reads inside
    // the field even when the engine filled it to its last byte.
    engine.details.info.marker[sizeof engine.details.info.marker - 1] = '\0';
    engine.details.settingsFile[sizeof engine.details.settingsFile - 1] = '\0';
    engine.details.source[sizeof engine.details.source - 1] = '\0';
    engine.details.words[sizeof engine.details.words - 1] = '\0';
    return engine;
}

bool OpenEngine(const Options& options, bool known, Output& out) {
    KORMX_OpenParams limits = {};
    const std::string path = EnginePath(options);
    CopyText(limits.path, path);
    // Read by the shipped engine only: another engine keeps its own limits.
    if (known) {
        // For another engine the marker and limits stay zero, and only the path is passed on.
        std::memcpy(limits.limitsMarker, KORMX_LIMITS_MARKER, sizeof limits.limitsMarker);
        limits.maxFilesize = options.maxFilesize;
        limits.maxScansize = options.maxScansize;
        limits.maxFiles = options.maxFiles;
        limits.maxRecursion = options.maxRecursion;
        limits.detectOn = options.detectOn;
        limits.detectOff = options.detectOff;
    }
    // Zero stands for an option that was not given. Such options do not stop another engine from
    // being opened; the user is only told that they have no effect.
    const bool limitsGiven = options.maxFilesize != 0 || options.maxScansize != 0 || options.maxFiles != 0 ||
                             options.maxRecursion != 0;
    if (limitsGiven && !known) out.Message("the --max options are the shipped engine's: this engine keeps its own limits");
    if ((options.detectOn | options.detectOff) != 0 && !known) {
        out.Message("the detection options are the shipped engine's: this engine detects what it does");
    }
    KORM_OpenParams params;
    // Only sizeof params bytes go across, so a field added to KORMX_OpenParams reaches the engine
    // only if it lies within the size of KORM_OpenParams.
    std::memcpy(&params, &limits, sizeof params);
    const uint32_t result = KORM_OpenLib(&params);
    // The result codes are interpreted for the shipped engine alone. For another engine this
    // returns true whatever KORM_OpenLib gave, so true does not prove that it opened.
    if (!known || result == KORMX_OPEN_DONE) return true;
    // Read straight after the failed open, while the engine's record still tells of it.
    const EngineFacts engine = ReadEngine(true);
    const KORMX_EngineDetails& details = engine.details;
    const uint8_t setting = details.info.failedSetting;
    if (result == KORMX_OPEN_DAMAGED) {
        out.Message(Escaped(path.c_str()) + ": signature file damaged at line " +
                    std::to_string(details.info.signatureErrorLine) + ": " +
                    SignatureErrorWords(details.info.signatureError));
    } else if (result == KORMX_OPEN_BAD_SETTINGS && setting != KORMX_SETTING_NONE && setting < KORMX_SETTING_COUNT) {
        // The condition above also protects the name tables: a setting number of none or out of
        // range goes to the general message below.
        out.Message(SettingMessage(details, path));
    } else {
        // The engine's own source is preferred, since it may have opened something other than the
        // path given. With neither, a quoted empty name keeps the message from starting with a
        // bare colon.
        const char* const source = details.source[0] != '\0' ? details.source : path.c_str();
        out.Message((source[0] == '\0' ? std::string("\"\"") : Escaped(source)) + ": " + OpenFailureWords(result));
        for (const std::string& line : Lines(details.words)) out.Message("  " + Escaped(line.c_str()));
    }
    return false;
}

std::string EngineText(const EngineFacts& engine) {
    if (!engine.known) return "another engine than the shipped one";
    char text[128];
    KORMX_DescribeEngine(&engine.details.info, text, sizeof text);
    return text;
}

std::string EngineJson(const EngineFacts& engine) {
    // Starts with a comma, so the caller must already have written a member of the object. Another
    // engine adds this one member and nothing more.
    std::string json = ",\"engine\":";
    AppendJson(json, EngineText(engine).c_str());
    if (!engine.known) return json;
    const KORMX_EngineInfo& info = engine.details.info;
    // A backend number beyond the last known one gives an empty name instead of reading past the
    // table.
    const char* const backend = info.backend <= KORMX_BACKEND_CLAMD ? KORMX_BACKEND_NAMES[info.backend] : "";
    // One byte longer than the field and zeroed, so a version that fills the whole field is still
    // terminated.
    char version[sizeof info.engineVersion + 1] = {};
    std::memcpy(version, info.engineVersion, sizeof info.engineVersion);
    json += ",\"backend\":";
    AppendJson(json, backend);
    json += ",\"engine_version\":";
    AppendJson(json, version);
    json += ",\"database_version\":" + std::to_string(info.databaseVersion) +
            ",\"signatures\":" + std::to_string(info.signatureCount);
    return json;
}

std::string EngineOrigin(const EngineFacts& engine) {
    if (!engine.known) return "";
    const KORMX_EngineDetails& details = engine.details;
    std::string text;
    const std::string source = Escaped(details.source);
    switch (details.info.backend) {
        case KORMX_BACKEND_LIBCLAMAV: text += "database: " + source + "\n"; break;
        case KORMX_BACKEND_CLAMD: text += "clamd: " + source + "\n"; break;
        default:
            // The remaining backends name a source only when the command line chose it.
            if (details.chosenBy == KORMX_CHOSEN_PATH) text += "signature file: " + source + "\n";
            break;
    }
    text += "chosen by: ";
    switch (details.chosenBy) {
        case KORMX_CHOSEN_PATH: text += "the command line\n"; break;
        case KORMX_CHOSEN_SETTINGS: text += "the settings file\n"; break;
        default:
            if (details.info.backend == KORMX_BACKEND_LIBCLAMAV) {
                text += "nothing: ClamAV's installed database\n";
            } else if (details.installedResult != 0) {
                // Nothing was chosen and the installed database was tried without success: its
                // stored result gives the reason, and the engine's words follow, indented.
                text += "nothing: ClamAV's installed database " + source + ": " +
                        OpenFailureWords(details.installedResult) + "\n";
                for (const std::string& line : Lines(details.words)) text += "  " + Escaped(line.c_str()) + "\n";
            } else {
                text += "nothing\n";
            }
            break;
    }
    const bool settings = details.settingsFile[0] != '\0';
    text += "settings file: " + (settings ? Escaped(details.settingsFile) : std::string("none")) + "\n";
    return text;
}

}  // namespace kormscan
