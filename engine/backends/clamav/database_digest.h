// A digest of the database as it lies on disk: every file of it, by name
// and content, so that any change to the signatures gives another digest.
#pragma once

#include <string>

namespace korm::clamav {

// path is one database file or a folder of them. The files' states before
// the load, to be compared after it: a database changed while it loaded
// has no digest.
std::string DatabaseStates(const char* path);
// False when a file cannot be read or the database changed since states.
bool DigestDatabase(const char* path, const std::string& states, std::string& digest);

}  // namespace korm::clamav
