// kormscan's command line.
#pragma once

#include <string>

namespace kormscan {

struct Options {
    std::string target;      // a path, or the target list with list
    bool list = false;
    bool recurse = false;
    bool followLinks = false;  // descend into linked folders too
    bool allKinds = false;
    bool setup = false;
    bool quiet = false;
    bool help = false;
    std::string checksums;   // checksum file name; empty: none
    std::string kinds;       // extra file-kind text
    std::string signatures;  // signature file for the engine; empty: none
};

// False with a message in error when the command line is not usable.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);

extern const char kUsage[];

}  // namespace kormscan
