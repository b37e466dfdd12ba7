// What the database files themselves tell: the names of the signatures in
// the plain-text formats, and the version of the signed ones.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korm::clamav {

struct DatabaseFacts {
    std::string names;            // every name, each ending in a NUL
    std::vector<uint32_t> starts; // where each name begins in names
    uint32_t version = 0;         // the newest .cvd/.cld/.cud version
    // The first line of a plain-text database file, or of a text member of
    // a signed one ("PATH (MEMBER)"), that is not valid UTF-8: libclamav
    // aborts the process at the first match of a signature whose name is
    // not, so such a database is refused. Empty: none.
    std::string badFile;
    uint32_t badLine = 0;
};

// path is one database file or a folder of them.
void ReadDatabaseFacts(const char* path, DatabaseFacts& facts);

}  // namespace korm::clamav
