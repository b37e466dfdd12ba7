#include "engine/backends/clamav/database_facts.h"

#include <clamav.h>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/backends/clamav/signed_database.h"
#include "engine/backends/clamav/utf8_lines.h"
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

// The first text that is not valid UTF-8 names its file and line.
void NoteBadLine(const std::string& where, const Utf8Lines& check, DatabaseFacts& facts) {
    facts.badFile = where;
    facts.badLine = check.Line();
}

// Each text member of a signed database is checked as a plain file is,
// byte by byte as it is unpacked; the check stops at the first bad line.
class MemberCheck final : public MemberReader {
public:
    MemberCheck(const std::string& path, DatabaseFacts& facts) : path_(path), facts_(facts) {}

    bool Wants(const char* name) override {
        const NameAt at = FormatOf(name);
        if (at == NameAt::None || at == NameAt::Signed) return false;
        std::snprintf(member_, sizeof member_, "%s", name);
        check_ = Utf8Lines{};
        return true;
    }
    bool Piece(const unsigned char* bytes, std::size_t length) override {
        return check_.Feed(bytes, length) || Bad();
    }
    bool End() override { return check_.AtCharacterEnd() || Bad(); }

private:
    bool Bad() {
        NoteBadLine(path_ + " (" + member_ + ")", check_, facts_);
        return false;
    }

    const std::string& path_;
    DatabaseFacts& facts_;
    Utf8Lines check_;
    char member_[128] = {};
};

void ReadFile(const std::string& path, const char* name, DatabaseFacts& facts) {
    const NameAt at = FormatOf(name);
    if (at == NameAt::None) return;
    if (at == NameAt::Signed) {
        // Their names are inside the archive: only their lines are checked.
        if (facts.badFile.empty()) {
            MemberCheck check(path, facts);
            ReadSignedDatabase(path.c_str(), check);
        }
        return;
    }
    std::FILE* const file = engine::OpenRegularFile(path.c_str());
    if (file == nullptr) return;
    char* line = nullptr;
    std::size_t room = 0;
    Utf8Lines check;
    for (ssize_t length; (length = getline(&line, &room, file)) >= 0;) {
        if (facts.badFile.empty() && !check.Feed(line, static_cast<std::size_t>(length))) {
            NoteBadLine(path, check, facts);
        }
        // A NUL in a line ends its name there.
        AddName(line, at, facts);
    }
    if (facts.badFile.empty() && !check.AtCharacterEnd()) NoteBadLine(path, check, facts);
    std::free(line);
    std::fclose(file);
}

// Each database file, by path and name. cl_load reads a folder in its own
// order; this follows the names.
template <class Visit>
void ForEachFile(const char* path, Visit visit) {
    struct stat status;
    if (stat(path, &status) != 0) return;
    if (!S_ISDIR(status.st_mode)) {
        const char* const slash = std::strrchr(path, '/');
        visit(std::string(path), slash != nullptr ? slash + 1 : path);
        return;
    }
    DIR* const folder = opendir(path);
    if (folder == nullptr) return;
    std::vector<std::string> files;
    while (const dirent* entry = readdir(folder)) files.emplace_back(entry->d_name);
    closedir(folder);
    std::sort(files.begin(), files.end());
    for (const std::string& file : files) visit(std::string(path) + "/" + file, file.c_str());
}

}  // namespace

void ReadDatabaseFacts(const char* path, DatabaseFacts& facts) {
    ForEachFile(path, [&](const std::string& file, const char* name) { ReadFile(file, name, facts); });
}

uint32_t DatabaseVersion(const char* path) {
    uint32_t version = 0;
    ForEachFile(path, [&](const std::string& file, const char* name) {
        if (FormatOf(name) != NameAt::Signed) return;
        if (cl_cvd* const head = cl_cvdhead(file.c_str())) {
            version = std::max(version, static_cast<uint32_t>(head->version));
            cl_cvdfree(head);
        }
    });
    return version;
}

}  // namespace korm::clamav
