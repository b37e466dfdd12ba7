// kormscan's command line.
#pragma once

#include <string>

namespace kormscan {

struct Options {
    std::string target;      // a path, or the target list with list
    bool list = false;
    bool recurse = false;
    bool allKinds = false;
    bool setup = false;
    bool quiet = false;
    bool help = false;
    std::string checksums;   // checksum file name; empty: none
    std::string kinds;       // extra file-kind text
    std::string signatures;  // signature file for the engine; empty: none
    std::string database;    // a ClamAV database file or folder; empty: none
    std::string clamd;       // a clamd address; empty: none
};

// What kormscan hands the engine in the OpenParams path.
std::string EnginePath(const Options& options);

// False with a message in error when the command line is not usable.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);

extern const char kUsage[];

}  // namespace kormscan
