// kormscan's command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kormscan {

// One batch: a path, or a target list with list.
struct Target {
    std::string path;  // as given, and as messages name it
    bool list = false;
    std::string copy;  // a list that is no plain file: its private copy, which the library reads
    const std::string& Read() const { return copy.empty() ? path : copy; }
};

// A pattern of --exclude, --exclude-dir, --include or --include-dir.
struct Filter {
    uint32_t kind;  // KORM_FILTER_*
    std::string pattern;
};

// What the workers' temporary files may take of memory, unless told.
inline constexpr uint64_t kDefaultTmpdirMemory = uint64_t{256} << 20;

struct Options {
    std::vector<Target> targets;  // in the order given
    std::vector<Filter> filters;  // in the order given
    bool recurse = false;
    bool followLinks = false;     // descend into linked folders too
    bool programFiles = false;    // kinds 1 to 5 only, scanned or set up (named files are always scanned)
    bool setup = false;
    bool findingsOnly = false;
    bool json = false;
    bool clamav = false;          // clamscan's line format and summary block
    bool summary = true;
    bool bell = false;
    bool oneFileSystem = false;   // descend no folder on another file system
    std::string moveTo;           // --move: the quarantine folder; empty: none
    std::string copyTo;           // --copy: the quarantine folder; empty: none
    bool remove = false;          // --remove=yes
    std::string restore;          // --restore: a quarantined copy to put back            // a bell on standard error for each finding
    bool help = false;
    bool version = false;
    std::string checksums;        // checksum file name; empty: none
    std::string kinds;            // extra file-kind text
    std::string signatures;       // signature file for the engine; empty: none
    std::string database;         // a ClamAV database file or folder; empty: none
    std::string clamd;            // a clamd address; empty: none
    std::string log;              // the report also to this file; empty: none
    std::string jobsText;         // -j as given; empty: one job per processor
    unsigned jobs = 0;            // batches at once; 0: one per processor
    // The engine's limits as given; empty: the settings file's, else the engine's own.
    std::string maxFilesizeText;
    std::string maxScansizeText;
    std::string maxFilesText;
    std::string maxRecursionText;
    // The same as numbers; 0: not given.
    uint32_t maxFilesize = 0;
    uint32_t maxScansize = 0;
    uint32_t maxFiles = 0;
    uint32_t maxRecursion = 0;
    // ClamAV's detection options as given: KORMX_DETECT_* bits turned on and off.
    uint8_t detectOn = 0;
    uint8_t detectOff = 0;
    std::string cache;            // the engine's result cache in this folder; empty: as the settings say
    bool noCache = false;         // no result cache: every file is read
    bool threads = false;         // -j on threads of this process, not in workers
    std::string tmpdir;           // the workers' temporary files below it; empty: $TMPDIR, else /tmp
    std::string tmpdirMemoryText; // --tmpdir-memory as given
    uint64_t tmpdirMemory = kDefaultTmpdirMemory;  // bytes of them in memory at most; 0: none
};

// The most batches kormscan runs at once.
inline constexpr unsigned kMaxJobs = 64;

// A path of "-": what is piped to standard input.
bool IsStdin(const Target& target);

// False with a one-line message in error when the command line is not usable.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);

// What kormscan hands the engine in the OpenParams path.
std::string EnginePath(const Options& options);

extern const char kUsage[];

}  // namespace kormscan
