#include "engine/backends/clamav/database_facts.h"

#include <clamav.h>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/backends/settings.h"
#include "engine/system/system.h"

namespace korm::clamav {
namespace {

// Where the name stands in a line of each plain-text format.
// Text: a plain-text format whose names we do not read, every line of
// which is checked all the same; None: no database, or a binary one.
enum class NameAt { None, Text, ThirdField, FirstField, BeforeSemicolon, Signed };

NameAt FormatOf(const char* file) {
    if (!engine::HasDatabaseExtension(file)) return NameAt::None;
    const char* const dot = std::strrchr(file, '.');
    static const char* const kHashes[] = {".hdb", ".hsb", ".hdu", ".hsu", ".mdb", ".msb", ".mdu", ".msu"};
    for (const char* extension : kHashes) {
        if (strcasecmp(dot, extension) == 0) return NameAt::ThirdField;
    }
    if (strcasecmp(dot, ".ndb") == 0 || strcasecmp(dot, ".ndu") == 0) return NameAt::FirstField;
    if (strcasecmp(dot, ".ldb") == 0 || strcasecmp(dot, ".ldu") == 0) return NameAt::BeforeSemicolon;
    if (strcasecmp(dot, ".cvd") == 0 || strcasecmp(dot, ".cld") == 0 || strcasecmp(dot, ".cud") == 0) {
        return NameAt::Signed;
    }
    return strcasecmp(dot, ".cat") == 0 ? NameAt::None : NameAt::Text;
}

// Strict UTF-8: no overlong form, no surrogate, nothing past U+10FFFF.
bool IsUtf8(const char* text, std::size_t length) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    for (std::size_t i = 0; i < length;) {
        const unsigned char lead = bytes[i];
        std::size_t more = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            more = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            more = 2;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            more = 3;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        if (length - i <= more) return false;
        for (std::size_t k = 1; k <= more; ++k) {
            const unsigned char next = bytes[i + k];
            if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return false;
        }
        i += more + 1;
    }
    return true;
}

void AddName(const char* line, NameAt at, DatabaseFacts& facts) {
    if (at == NameAt::Text) return;
    const char* begin = line;
    if (at == NameAt::ThirdField) {
        for (int field = 0; field < 2 && begin != nullptr; ++field) {
            begin = std::strchr(begin, ':');
            if (begin != nullptr) ++begin;
        }
        if (begin == nullptr) return;
    }
    const char* const stops = at == NameAt::BeforeSemicolon ? ";\r\n" : ":\r\n";
    const std::size_t length = std::strcspn(begin, stops);
    if (length == 0 || line[0] == '#') return;
    facts.starts.push_back(static_cast<uint32_t>(facts.names.size()));
    facts.names.append(begin, length);
    facts.names.push_back('\0');
}

void ReadFile(const std::string& path, const char* name, DatabaseFacts& facts) {
    const NameAt at = FormatOf(name);
    if (at == NameAt::None) return;
    if (at == NameAt::Signed) {
        // Their names are inside the compressed archive: only the version is read.
        if (cl_cvd* const head = cl_cvdhead(path.c_str())) {
            if (head->version > facts.version) facts.version = head->version;
            cl_cvdfree(head);
        }
        return;
    }
    std::FILE* const file = engine::OpenRegularFile(path.c_str());
    if (file == nullptr) return;
    char* line = nullptr;
    std::size_t room = 0;
    uint32_t number = 0;
    for (ssize_t length; (length = getline(&line, &room, file)) >= 0;) {
        ++number;
        if (facts.badFile.empty() && !IsUtf8(line, static_cast<std::size_t>(length))) {
            facts.badFile = path;
            facts.badLine = number;
        }
        // A NUL in a line ends its name there.
        AddName(line, at, facts);
    }
    std::free(line);
    std::fclose(file);
}

}  // namespace

void ReadDatabaseFacts(const char* path, DatabaseFacts& facts) {
    struct stat status;
    if (stat(path, &status) != 0) return;
    if (!S_ISDIR(status.st_mode)) {
        const char* const slash = std::strrchr(path, '/');
        ReadFile(path, slash != nullptr ? slash + 1 : path, facts);
        return;
    }
    DIR* const folder = opendir(path);
    if (folder == nullptr) return;
    // cl_load reads a folder in its own order; the list follows the names.
    std::vector<std::string> files;
    while (const dirent* entry = readdir(folder)) files.emplace_back(entry->d_name);
    closedir(folder);
    std::sort(files.begin(), files.end());
    for (const std::string& file : files) ReadFile(std::string(path) + "/" + file, file.c_str(), facts);
}

}  // namespace korm::clamav
