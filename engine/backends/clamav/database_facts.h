// What the database files themselves tell: the names of the signatures in
// the plain-text formats, whether every line is valid UTF-8, and the
// version of the signed ones.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korm::clamav {

struct DatabaseFacts {
    std::string names;            // every name, each ending in a NUL
    std::vector<uint32_t> starts; // where each name begins in names
    // The first line of a plain-text database file, or of a text member of
    // a signed one ("PATH (MEMBER)"), that is not valid UTF-8: libclamav
    // aborts the process at the first match of a signature whose name is
    // not, so such a database is refused. Empty: none.
    std::string badFile;
    uint32_t badLine = 0;
};

// path is one database file or a folder of them. The facts read every line
// of the database; the version reads only the signed files' headers.
void ReadDatabaseFacts(const char* path, DatabaseFacts& facts);
uint32_t DatabaseVersion(const char* path);

}  // namespace korm::clamav
