#include "engine/backends/clamav/database_facts.h"

#include <clamav.h>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <algorithm>
#include <cstring>

namespace korm::clamav {
namespace {

// Where the name stands in a line of each plain-text format.
enum class NameAt { None, ThirdField, FirstField, BeforeSemicolon, Signed };

NameAt FormatOf(const char* file) {
    const char* const dot = std::strrchr(file, '.');
    if (dot == nullptr) return NameAt::None;
    static const char* const kHashes[] = {".hdb", ".hsb", ".hdu", ".hsu", ".mdb", ".msb", ".mdu", ".msu"};
    for (const char* extension : kHashes) {
        if (strcasecmp(dot, extension) == 0) return NameAt::ThirdField;
    }
    if (strcasecmp(dot, ".ndb") == 0 || strcasecmp(dot, ".ndu") == 0) return NameAt::FirstField;
    if (strcasecmp(dot, ".ldb") == 0 || strcasecmp(dot, ".ldu") == 0) return NameAt::BeforeSemicolon;
    if (strcasecmp(dot, ".cvd") == 0 || strcasecmp(dot, ".cld") == 0 || strcasecmp(dot, ".cud") == 0) {
        return NameAt::Signed;
    }
    return NameAt::None;
}

void AddName(const char* line, NameAt at, DatabaseFacts& facts) {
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
    std::FILE* const file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return;
    char line[8192];
    while (std::fgets(line, sizeof line, file) != nullptr) AddName(line, at, facts);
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
