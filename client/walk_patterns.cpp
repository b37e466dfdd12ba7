#include "client/walk_patterns.h"

#include <cstring>
#include <string>
#include <vector>

#include "client/escape.h"
#include "client/path_limit.h"
#include "kormw32_reports.h"

namespace kormscan {
namespace {

constexpr char kUtf8Mark[] = "\xEF\xBB\xBF";

struct Pattern {
    Filter filter;
    uint32_t line = 0;  // of the settings file; 0: an option
};

uint32_t FilterKind(unsigned setting) {
    switch (setting) {
        case KORMX_SETTING_EXCLUDE: return KORM_FILTER_EXCLUDE_FILE;
        case KORMX_SETTING_EXCLUDE_DIR: return KORM_FILTER_EXCLUDE_FOLDER;
        case KORMX_SETTING_INCLUDE: return KORM_FILTER_INCLUDE_FILE;
        case KORMX_SETTING_INCLUDE_DIR: return KORM_FILTER_INCLUDE_FOLDER;
        default: return 0;
    }
}

// The pattern keys of the settings file, line by line as the engine reads
// them, through the library's reader of plain text files. A line too long
// for it is no pattern of ours unless its key is one, which is then refused.
struct SettingsReader {
    std::vector<Pattern> patterns;
    uint32_t tooLong = 0;  // the first pattern line too long to read, else 0

    static uint32_t KORM_API Line(uint32_t number, const char* text, uint32_t length, void* context) {
        auto& self = *static_cast<SettingsReader*>(context);
        std::size_t skip = 0;
        if (number == 1 && std::strncmp(text, kUtf8Mark, sizeof kUtf8Mark - 1) == 0) skip = sizeof kUtf8Mark - 1;
        const char* const line = text + skip;
        std::size_t key = 0, keyLength = 0, value = 0, valueLength = 0;
        if (KORMX_SettingLine(line, std::strlen(line), &key, &keyLength, &value, &valueLength) != 1) return 1;
        for (unsigned setting = KORMX_SETTING_EXCLUDE; setting <= KORMX_SETTING_INCLUDE_DIR; ++setting) {
            const char* const name = KORMX_SETTING_NAMES[setting];
            if (keyLength != std::strlen(name) || !SameKey(line + key, name, keyLength)) continue;
            if (length >= KORM_PATH_SIZE) {
                self.tooLong = number;
                return 0;
            }
            self.patterns.push_back({{FilterKind(setting), std::string(line + value, valueLength)}, number});
            return 1;
        }
        return 1;
    }

    // Keys are read without case, as the engine reads them.
    static bool SameKey(const char* key, const char* name, std::size_t length) {
        for (std::size_t i = 0; i < length; ++i) {
            const char c = key[i] >= 'A' && key[i] <= 'Z' ? static_cast<char>(key[i] - 'A' + 'a') : key[i];
            if (c != name[i]) return false;
        }
        return true;
    }
};

// Every pattern to the library at once; false with the first refused.
bool SetPatterns(const std::vector<Pattern>& patterns, const Pattern*& refused) {
    std::vector<KORM_WalkFilter> filters;
    for (const Pattern& pattern : patterns) filters.push_back({pattern.filter.kind, pattern.filter.pattern.c_str()});
    const uint32_t index = KORM_SetWalkFilters(filters.data(), static_cast<uint32_t>(filters.size()));
    refused = index != 0 ? &patterns[index - 1] : nullptr;
    return index == 0;
}

std::string NotARegex(const Pattern& pattern) {
    std::string message;
    AppendEscaped(message, pattern.filter.pattern.c_str());
    return message + ": not a POSIX extended regular expression";
}

}  // namespace

bool SetOptionPatterns(const Options& options, Output& out) {
    std::vector<Pattern> patterns;
    for (const Filter& filter : options.filters) patterns.push_back({filter, 0});
    const Pattern* refused = nullptr;
    if (SetPatterns(patterns, refused)) return true;
    out.Message(NotARegex(*refused));
    return false;
}

bool AddSettingPatterns(const Options& options, const char* settingsFile, Output& out) {
    if (settingsFile[0] == '\0') return true;
    SettingsReader reader;
    const uint32_t read = KORM_ReadTargetList(settingsFile, &SettingsReader::Line, &reader);
    std::string where;
    AppendEscaped(where, settingsFile);
    if (reader.tooLong != 0) {
        out.Message(where + ":" + std::to_string(reader.tooLong) + ": a walk pattern's line " + kLongerThanAPath);
        return false;
    }
    if (read != 1) {
        out.Message(where + ": cannot read the settings file");
        return false;
    }
    if (reader.patterns.empty()) return true;
    std::vector<Pattern> patterns = std::move(reader.patterns);
    for (const Filter& filter : options.filters) patterns.push_back({filter, 0});
    const Pattern* refused = nullptr;
    if (SetPatterns(patterns, refused)) return true;
    out.Message(where + ":" + std::to_string(refused->line) + ": " + NotARegex(*refused));
    return false;
}

}  // namespace kormscan
