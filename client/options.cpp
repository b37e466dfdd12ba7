#include "client/options.h"

#include <cstring>

#include "kormw32.h"

namespace kormscan {

const char kUsage[] =
    "usage: kormscan [options] PATH\n"
    "       kormscan [options] --list FILE\n"
    "\n"
    "Scans PATH (a directory, a file, or a pattern with * and ? in its last\n"
    "part), or every path named in FILE, one per line.\n"
    "\n"
    "  --list FILE        scan (or set up) every path that FILE names\n"
    "  --recurse          walk subdirectories too\n"
    "  --all-kinds        scan files of every kind, not only programs,\n"
    "                     documents and scripts\n"
    "  --kinds TEXT       more extensions to scan, e.g. \"PIF;LNK\"\n"
    "  --checksums NAME   compare files with the checksum file NAME of their\n"
    "                     directory (at most 13 characters)\n"
    "  --setup            record the files in the checksum file instead of\n"
    "                     scanning them (needs --checksums)\n"
    "  --signatures FILE  more signatures for the engine, lines name=hexbytes\n"
    "  -d, --database PATH  scan with libclamav and this ClamAV database file\n"
    "                     or folder, e.g. /var/lib/clamav\n"
    "  --clamd ADDRESS    scan through a running clamd: its socket path or\n"
    "                     host:port\n"
    "  --quiet            report only files with a finding, and the summary\n"
    "  --help             show this text\n"
    "\n"
    "Exit status: 0 clean (or all set up), 1 infected, 2 changed, damaged\n"
    "checksum file or unreadable file, 3 files without a checksum record,\n"
    "4 setup failed, 5 could not start (library, engine, signature file or\n"
    "target list), 6 usage error, 130 interrupted before anything was found.\n";

namespace {

constexpr std::size_t kChecksumNameLimit = 13;
constexpr std::size_t kKindTextLimit = 127;
constexpr std::size_t kPathLimit = KORM_PATH_SIZE - 1;

bool TakeValue(int argc, char** argv, int& at, std::string& value, std::string& error) {
    if (at + 1 >= argc) {
        error = std::string(argv[at]) + " needs a value";
        return false;
    }
    value = argv[++at];
    return true;
}

bool Check(bool ok, const char* message, std::string& error) {
    if (!ok) error = message;
    return ok;
}

}  // namespace

bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
    bool haveTarget = false;
    std::string listFile;
    for (int at = 1; at < argc; ++at) {
        const char* const arg = argv[at];
        bool ok = true;
        if (std::strcmp(arg, "--help") == 0) options.help = true;
        else if (std::strcmp(arg, "--recurse") == 0) options.recurse = true;
        else if (std::strcmp(arg, "--all-kinds") == 0) options.allKinds = true;
        else if (std::strcmp(arg, "--setup") == 0) options.setup = true;
        else if (std::strcmp(arg, "--quiet") == 0) options.quiet = true;
        else if (std::strcmp(arg, "--list") == 0) {
            options.list = true;
            ok = TakeValue(argc, argv, at, listFile, error);
        }
        else if (std::strcmp(arg, "--checksums") == 0) ok = TakeValue(argc, argv, at, options.checksums, error);
        else if (std::strcmp(arg, "--kinds") == 0) ok = TakeValue(argc, argv, at, options.kinds, error);
        else if (std::strcmp(arg, "--signatures") == 0) ok = TakeValue(argc, argv, at, options.signatures, error);
        else if (std::strcmp(arg, "-d") == 0 || std::strcmp(arg, "--database") == 0) {
            ok = TakeValue(argc, argv, at, options.database, error);
        }
        else if (std::strcmp(arg, "--clamd") == 0) ok = TakeValue(argc, argv, at, options.clamd, error);
        else if (arg[0] == '-' && arg[1] == '-') {
            error = std::string("unknown option ") + arg;
            return false;
        } else if (haveTarget) {
            error = "only one path may be given";
            return false;
        } else {
            options.target = arg;
            haveTarget = true;
        }
        if (!ok) return false;
    }
    if (options.help) return true;
    if (options.list) {
        if (!Check(!haveTarget, "give a path or --list FILE, not both", error)) return false;
        options.target = listFile;
    } else if (!Check(haveTarget, "no path given", error)) {
        return false;
    }
    const int engines = !options.signatures.empty() + !options.database.empty() + !options.clamd.empty();
    return Check(options.target.size() <= kPathLimit, "the path is longer than 259 characters", error) &&
           Check(engines <= 1, "give one of --signatures, --database and --clamd", error) &&
           Check(EnginePath(options).size() <= kPathLimit, "the signature file, database or clamd address is too long",
                 error) &&
           Check(options.checksums.size() <= kChecksumNameLimit,
                 "the checksum file name is longer than 13 characters", error) &&
           Check(options.checksums.find_first_of("/\\") == std::string::npos,
                 "the checksum file name is a name, not a path", error) &&
           Check(options.kinds.size() <= kKindTextLimit, "the kind text is longer than 127 characters", error) &&
           Check(!options.setup || !options.checksums.empty(), "--setup needs --checksums NAME", error) &&
           Check(!options.setup || (!options.allKinds && options.kinds.empty()),
                 "--all-kinds and --kinds apply to scans only", error);
}

std::string EnginePath(const Options& options) {
    if (!options.clamd.empty()) return "clamd:" + options.clamd;
    if (!options.database.empty()) return options.database;
    return options.signatures;
}

}  // namespace kormscan
