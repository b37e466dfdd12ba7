// What kormscan checks before it hands a path or a target list to the
// library: the library's walk cannot tell a caller that a path names
// nothing, so the client says so itself.
#pragma once

#include <string>

#include "client/options.h"
#include "client/report.h"

namespace kormscan {

enum class Checked {
    NotScanned,  // named in a message and counted; no batch runs for it
    Walk,        // a folder or a pattern
    NamedFile,   // one file: scanned whatever its kind
};

// A setup takes folders only: it never treats its path as a file.
Checked CheckPath(const std::string& path, bool setup, Report& report);

// Reads the list as the library will, warns about its empty lines (they
// stand for the current folder) and names entries that name nothing it
// could scan (for a setup: anything but a folder). False when the list
// cannot be read or names nothing: no batch runs for it.
bool CheckList(const Target& list, bool setup, Report& report);

// How messages name a list: "stdin" for standard input.
std::string ListName(const Target& list);

}  // namespace kormscan
