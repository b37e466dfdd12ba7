/*
 * Turns argv into an Options in two passes. Parser walks the words from left to right and looks
 * options up in small tables that tie a name to an Options member, so a repeated single-value
 * option keeps its last value, while targets and filters pile up in the order given. Numbers stay
 * text in that pass. ParseOptions then checks how the options combine, converts the texts to
 * numbers and stops at the first failure, with one message in error. After a false result options
 * may be partly filled.
 */
#include "client/options.h"

#include <algorithm>
#include <cstring>

#include "client/input_copy.h"
#include "client/path_limit.h"
#include "kormw32.h"
#include "kormw32_reports.h"

namespace kormscan {

// A const array at namespace scope has internal linkage by default; the extern declaration in
// options.h, included above, is what lets other sources link to it. The figures in the text are
// typed out, so a change to kChecksumNameLimit, kMaxJobs or kDefaultTmpdirMemory has to be
// repeated here by hand.
const char kUsage[] =
    "usage: kormscan [options] PATH...\n"
    "       kormscan [options] --list FILE [PATH...]\n"
    "       ... | kormscan [options] -\n"
    "\n"
    "Scans each PATH (a folder, a file, or a pattern with * and ? in its last\n"
    "part; a pattern is scanned flat, even with -r), and every path named in\n"
    "FILE, one per line. Each PATH and each list is a batch of its own; one\n"
    "summary covers them all. Every file is scanned, whatever its kind, as\n"
    "users of an engine with a full signature database expect; a file named\n"
    "on the command line is scanned even with --program-files. A PATH of -\n"
    "scans what is piped to standard input, reported as stdin (a file named\n"
    "- is ./-).\n"
    "\n"
    "  -r, --recurse        walk subfolders too\n"
    "      --follow-links   with -r, walk folders that are links or junctions\n"
    "                       too (a link back up the tree never is)\n"
    "      --exclude PATTERN, --exclude-dir PATTERN\n"
    "                       leave out the files (folders: not walked at all)\n"
    "                       whose full path PATTERN, a POSIX extended regular\n"
    "                       expression, matches anywhere; may be repeated\n"
    "      --include PATTERN, --include-dir PATTERN\n"
    "                       only the files (folders below a PATH) that one\n"
    "                       of these matches; may be repeated\n"
    "  -x, --one-file-system\n"
    "                       with -r, walk no folder on another file system\n"
    "                       than the PATH it is below (--cross-fs=no too)\n"
    "      --list FILE      scan (or set up) every path that FILE names; may\n"
    "                       be given more than once; FILE may be - (standard\n"
    "                       input) or a pipe such as <(find ...)\n"
    "      --program-files  scan (or set up) programs, documents and scripts\n"
    "                       only (kinds 1 to 5), not every file\n"
    "      --all-kinds      scan (or set up) every file (the default)\n"
    "      --kinds TEXT     more extensions that count as programs, e.g.\n"
    "                       \"PIF;LNK\"\n"
    "      --checksums NAME compare files with the checksum file NAME of their\n"
    "                       folder (at most 13 characters)\n"
    "      --setup          record the files in the checksum file instead of\n"
    "                       scanning them (needs --checksums): the same files\n"
    "                       that a check with the same kind options compares\n"
    "      --signatures FILE\n"
    "                       more signatures for the engine, lines name=hexbytes\n"
    "  -d, --database PATH  scan with libclamav and this ClamAV database file\n"
    "                       or folder, e.g. /var/lib/clamav\n"
    "      --clamd ADDRESS[,ADDRESS...]\n"
    "                       scan through running clamd daemons: each a socket\n"
    "                       path or host:port; files go to the least busy, and\n"
    "                       a daemon that fails is set aside (told on standard\n"
    "                       error) while the others take its files\n"
    "  -i, --quiet          report only files with a finding (errors and the\n"
    "                       summary still show)\n"
    "      --json           one JSON object per line: per reported file, per\n"
    "                       error, and the summary\n"
    "      --clamav-format  clamscan's lines (PATH: OK, PATH: NAME FOUND, and\n"
    "                       PATH: WHY ERROR for anything else) and its summary\n"
    "                       block, for scripts that read clamscan's output\n"
    "      --no-summary     no summary\n"
    "      --bell           ring the terminal's bell for each finding\n"
    "  -j, --jobs N         scan (or set up) with N batches at once, 1 to 64\n"
    "                       (default: one per processor), reported in the\n"
    "                       order of the walk, as -j 1 reports. The demo and\n"
    "                       libclamav scan in N worker processes forked once\n"
    "                       the engine is open, which share its signatures;\n"
    "                       with --clamd each batch is a thread with a session\n"
    "                       of its own, so the daemons judge N files at once\n"
    "                       (up to the clamd_sessions setting, 32 by default)\n"
    "      --threads        run the -j batches on threads of this process\n"
    "                       instead of workers (as the Windows build does)\n"
    "      --tmpdir DIR     each worker's temporary files in a folder of its\n"
    "                       own below DIR (default: $TMPDIR, else /tmp); first\n"
    "                       in memory, see --tmpdir-memory\n"
    "      --tmpdir-memory SIZE\n"
    "                       at most SIZE bytes (K, M, G) of temporary files in\n"
    "                       memory for all workers (default 256M; 0: none);\n"
    "                       past it they go to --tmpdir\n"
    "      --detect-pua[=yes|no], --heuristic-alerts[=yes|no],\n"
    "      --alert-encrypted[=yes|no], --alert-macros[=yes|no]\n"
    "                       ClamAV's detection options for the libclamav\n"
    "                       backend, as clamscan's (the name alone: yes);\n"
    "                       clamd detects what its own configuration sets.\n"
    "                       Archives are always opened (--scan-archive=yes)\n"
    "      --max-filesize N files larger than N bytes (K, M or G after the\n"
    "                       number: KiB, MiB, GiB) are not scanned whole\n"
    "      --max-scansize N at most N bytes are scanned of one file, its\n"
    "                       archive members included\n"
    "      --max-files N    at most N members of one archive are scanned\n"
    "      --max-recursion N\n"
    "                       archives nested more than N deep are not\n"
    "                       scanned whole\n"
    "                       (each of these takes the place of the engine's\n"
    "                       settings file's value; up to 4294967295)\n"
    "      --copy DIR       after the scan, copy each infected file into the\n"
    "                       quarantine folder DIR (made mode 0700), beside a\n"
    "                       manifest that --restore reads\n"
    "      --move DIR       the same, then remove the original\n"
    "      --remove=yes     after the scan, remove each infected file\n"
    "      --restore FILE   put the quarantined copy FILE back where it came\n"
    "                       from, with its owner, mode and times\n"
    "      --cache DIR      keep the engine's cache of clean results in DIR\n"
    "      --no-cache       scan every file, the cache neither read nor written\n"
    "  -l, --log FILE       write the report to FILE too\n"
    "  -V, --version        show the version, the engine that these options\n"
    "                       and the settings file open, and that file\n"
    "  -h, --help           show this text\n"
    "\n"
    "A file that a limit kept from being scanned whole is reported \"not\n"
    "scanned whole\" with the limit, counted apart, and is never clean.\n"
    "What cannot be scanned is never reported clean: a path that does not\n"
    "exist or is longer than a path the library takes (259 characters on\n"
    "Windows, 8191 on Linux), a wildcard before the last part,\n"
    "a file or pattern given to --setup, a path that is no plain file or folder\n"
    "(a named pipe, a socket, a device, a link to nothing), a list entry that\n"
    "is any of these, a folder that cannot be read and a file or folder whose\n"
    "full path is longer than that are named on standard error and\n"
    "counted as errors.\n"
    "\n"
    "Exit status: 0 clean (or all set up), 1 infected, 2 changed, damaged\n"
    "checksum file, unreadable file or a file not scanned whole, 3 files\n"
    "without a checksum record, 4 setup failed, 5 could not start (library,\n"
    "engine, signature file, setting, ClamAV database, clamd, log file or\n"
    "target list) or no clamd daemon left in the scan, 6 usage error,\n"
    "7 a path given could not be scanned, 8 the walk passed over folders or\n"
    "files, 130 interrupted before anything was found. A finding's status\n"
    "wins over 5, 7 and 8.\n";

namespace {

// Compared with std::string::size, so it counts bytes: a UTF-8 letter outside ASCII takes two or
// more of the 13.
constexpr std::size_t kChecksumNameLimit = 13;
// Bytes as well, and inclusive: a text of 127 passes, one of 128 is refused.
constexpr std::size_t kKindTextLimit = 127;

// An option without a value. A match stores value into the member, which is how --no-summary can
// turn a default of true off through the same code that turns the other flags on.
struct Flag {
    // A 0 can match nothing in Shorts, because its loop ends at the word's terminating zero before
    // it compares.
    char shortName;  // 0: none
    const char* longName;
    bool Options::*member;
    bool value;
};

// Long and Shorts both search this table, so a plain switch needs a row here and a bool in
// Options, but no new code. A letter must be unique across this table and kValued: Shorts sets
// every flag that has the letter, and then still looks for it in kValued.
const Flag kFlags[] = {
    {'r', "--recurse", &Options::recurse, true},
    {0, "--follow-links", &Options::followLinks, true},
    {'i', "--quiet", &Options::findingsOnly, true},
    {'h', "--help", &Options::help, true},
    {'V', "--version", &Options::version, true},
    {0, "--program-files", &Options::programFiles, true},
    {0, "--setup", &Options::setup, true},
    {0, "--json", &Options::json, true},
    {0, "--clamav-format", &Options::clamav, true},
    {0, "--no-summary", &Options::summary, false},
    {0, "--bell", &Options::bell, true},
    {'x', "--one-file-system", &Options::oneFileSystem, true},
    {0, "--no-cache", &Options::noCache, true},
    {0, "--threads", &Options::threads, true},
};

// An option whose value is stored as text, whatever it means. Long accepts it as --name=value or
// --name value, Shorts as -lFILE or -l FILE.
struct Valued {
    char shortName;
    const char* longName;
    std::string Options::*member;
};

// Members whose names end in Text are converted by ParseOptions once the whole line is read. With
// "-j abc -j 4" the second text replaces the first, so just the 4 is judged.
const Valued kValued[] = {
    {'l', "--log", &Options::log},
    {0, "--checksums", &Options::checksums},
    {0, "--kinds", &Options::kinds},
    {0, "--signatures", &Options::signatures},
    {'d', "--database", &Options::database},
    {0, "--clamd", &Options::clamd},
    {'j', "--jobs", &Options::jobsText},
    {0, "--move", &Options::moveTo},
    {0, "--copy", &Options::copyTo},
    {0, "--restore", &Options::restore},
    {0, "--max-filesize", &Options::maxFilesizeText},
    {0, "--max-scansize", &Options::maxScansizeText},
    {0, "--max-files", &Options::maxFilesText},
    {0, "--max-recursion", &Options::maxRecursionText},
    {0, "--cache", &Options::cache},
    {0, "--tmpdir", &Options::tmpdir},
    {0, "--tmpdir-memory", &Options::tmpdirMemoryText},
};

// Repeatable, each a pattern.
const struct {
    const char* name;
    // Goes unchanged into Filter::kind, so that one list can hold all four sorts of pattern in the
    // order given.
    uint32_t kind;
} kFilterOptions[] = {
    {"--exclude", KORM_FILTER_EXCLUDE_FILE},
    {"--exclude-dir", KORM_FILTER_EXCLUDE_FOLDER},
    {"--include", KORM_FILTER_INCLUDE_FILE},
    {"--include-dir", KORM_FILTER_INCLUDE_FOLDER},
};

// clamscan's yes-or-no detection options; the name alone is yes.
const struct {
    const char* name;
    // The bit that Long sets in detectOn or detectOff; rows need distinct bits, or one option
    // would undo another.
    uint8_t bit;
} kDetectionOptions[] = {
    {"--detect-pua", KORMX_DETECT_PUA},
    {"--heuristic-alerts", KORMX_DETECT_HEURISTICS},
    {"--alert-encrypted", KORMX_DETECT_ENCRYPTED},
    {"--alert-macros", KORMX_DETECT_MACROS},
};

// Hands ok back so that calls can be chained with &&: the first failure ends the chain, and its
// message is the one that stays. On success error is left as it was.
bool Check(bool ok, const char* message, std::string& error) {
    if (!ok) error = message;
    return ok;
}

// Digits only, 1 to kMaxJobs; empty stays 0 (one per processor).
bool ParseJobs(const std::string& text, unsigned& jobs) {
    // On failure jobs may hold a partial number, 6 for "6x", so it counts only when the result is
    // true.
    jobs = 0;
    if (text.empty()) return true;
    // Two digits keep the number below 100, so the sum below cannot overflow. Leading zeros count
    // as digits: "08" is 8, but "008" is refused.
    if (text.size() > 2) return false;
    for (const char digit : text) {
        if (digit < '0' || digit > '9') return false;
        // "64" goes 0 * 10 + 6 = 6, then 6 * 10 + 4 = 64, the highest number accepted.
        jobs = jobs * 10 + static_cast<unsigned>(digit - '0');
    }
    return jobs >= 1 && jobs <= kMaxJobs;
}

// Returns the power of two to shift by. No unit has a shift of 0, so ParseLimit can read 0 as an
// unknown letter.
unsigned UnitShift(char unit) {
    switch (unit) {
        case 'K': case 'k': return 10;
        case 'M': case 'm': return 20;
        case 'G': case 'g': return 30;
        default: return 0;
    }
}

// Digits with an optional K, M or G (binary units), 1 to UINT32_MAX; empty
// stays 0 (not given).
bool ParseLimit(const std::string& text, uint32_t& limit) {
    // Set first and assigned again just before the successful return, so a refused text leaves 0
    // and never a partial number.
    limit = 0;
    if (text.empty()) return true;
    uint64_t value = 0;
    std::size_t at = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + static_cast<uint64_t>(text[at] - '0');
        // Checked after each digit, so value is at most UINT32_MAX before the next multiplication
        // and cannot wrap in 64 bits, however long the text is.
        if (value > UINT32_MAX) return false;
    }
    // Without a leading digit there is no number: this refuses "K", "-5" and " 5".
    if (at == 0) return false;
    // Exactly one character is left after the digits. For "64M" at is 2 and the size 3, so the
    // shift is 20 and the result 64 * 1048576 = 67108864. "64MB" has two characters left and is
    // refused by the next branch.
    if (at + 1 == text.size()) {
        const unsigned shift = UnitShift(text[at]);
        if (shift == 0) return false;
        // At most 32 bits shifted by at most 30 fit in 64, so the range check below sees the true
        // product.
        value <<= shift;
    } else if (at != text.size()) {
        return false;
    }
    // The range is tested again because the unit can push a small number past 32 bits: "8G" is
    // 8589934592. Zero is refused because in Options it means that the limit was not given.
    if (value == 0 || value > UINT32_MAX) return false;
    limit = static_cast<uint32_t>(value);
    return true;
}

// A size as ParseLimit takes it, or 0; empty keeps the default.
bool ParseMemory(const std::string& text, uint64_t& bytes) {
    // Must come before ParseLimit, which takes an empty text as success with 0; here that would
    // replace the default with no memory at all.
    if (text.empty()) return true;
    // The bare "0" is handled apart since ParseLimit refuses zero. Other spellings of zero, such
    // as "0K", are still refused.
    if (text == "0") {
        bytes = 0;
        return true;
    }
    uint32_t limit = 0;
    if (!ParseLimit(text, limit)) return false;
    bytes = limit;
    return true;
}

// Fills the numeric limits from their texts, stopping at the first bad one; limits after it keep
// their old values.
bool ParseLimits(Options& options, std::string& error) {
    const struct {
        // Used in the message alone; the text is found through the member pointer.
        const char* name;
        const std::string Options::*text;
        uint32_t Options::*value;
    } limits[] = {
        {"--max-filesize", &Options::maxFilesizeText, &Options::maxFilesize},
        {"--max-scansize", &Options::maxScansizeText, &Options::maxScansize},
        {"--max-files", &Options::maxFilesText, &Options::maxFiles},
        {"--max-recursion", &Options::maxRecursionText, &Options::maxRecursion},
    };
    for (const auto& limit : limits) {
        if (!ParseLimit(options.*limit.text, options.*limit.value)) {
            error = std::string(limit.name) + " takes a number from 1 to 4294967295, with K, M or G after it or not";
            return false;
        }
    }
    return true;
}

// The first pass over the command line. It holds references to the caller's options and error, so
// both must outlive it.
class Parser {
public:
    Parser(int argc, char** argv, Options& options, std::string& error)
        : argc_(argc), argv_(argv), options_(options), error_(error) {}

    bool Run() {
        bool onlyPaths = false;
        // The position is a member, not a local, because Value moves it on when an option takes
        // the next word as its value.
        for (at_ = 1; at_ < argc_; ++at_) {
            const char* const arg = argv_[at_];
            bool ok = true;
            // The order of the tests matters. A lone "-" is a target and not an empty bundle of
            // letters, and after "--" every word is a path, even "-r" or a second "--". An empty
            // word also lands here, since its first character is not a dash.
            if (onlyPaths || arg[0] != '-' || arg[1] == '\0') options_.targets.push_back({arg, false, {}});
            else if (std::strcmp(arg, "--") == 0) onlyPaths = true;
            else if (arg[1] == '-') ok = Long(arg);
            else ok = Shorts(arg);
            if (!ok) return false;
        }
        return true;
    }

private:
    // Handles one word that starts with two dashes. The options with rules of their own come
    // first, then the tables; whatever matches returns at once, so the unknown option message at
    // the end is reached when nothing did.
    bool Long(const char* arg) {
        for (const auto& [name, bit] : kDetectionOptions) {
            const std::size_t length = std::strlen(name);
            // The character after the name must end the word or be '=', so a longer option that
            // merely starts with this name is passed over.
            if (std::strncmp(arg, name, length) != 0 || (arg[length] != '\0' && arg[length] != '=')) continue;
            const char* const value = arg[length] == '=' ? arg + length + 1 : "yes";
            const bool yes = std::strcmp(value, "yes") == 0;
            if (!yes && std::strcmp(value, "no") != 0) {
                error_ = std::string(name) + " takes yes or no";
                return false;
            }
            // Setting the bit in one mask clears it in the other, so the last mention wins:
            // --detect-pua followed by --detect-pua=no leaves the bit in detectOff alone. A bit in
            // neither mask means that the option was not given. The casts are needed because the
            // bit operators work on int.
            options_.detectOn = static_cast<uint8_t>(yes ? options_.detectOn | bit : options_.detectOn & ~bit);
            options_.detectOff = static_cast<uint8_t>(yes ? options_.detectOff & ~bit : options_.detectOff | bit);
            return true;
        }
        // Archives are always opened: one whose members went unscanned would read clean.
        if (std::strcmp(arg, "--scan-archive") == 0 || std::strcmp(arg, "--scan-archive=yes") == 0) return true;
        // 15 is the length of "--scan-archive=". The yes form has returned above, so any other
        // value ends here.
        if (std::strncmp(arg, "--scan-archive=", 15) == 0) {
            error_ = "--scan-archive=no is not taken: an archive whose members went unscanned would read clean";
            return false;
        }
        if (std::strcmp(arg, "--remove") == 0 || std::strncmp(arg, "--remove=", 9) == 0) {
            // Deleting infected files is never the default of a bare option.
            if (std::strcmp(arg, "--remove=yes") != 0 && std::strcmp(arg, "--remove=no") != 0) {
                error_ = "--remove deletes infected files: spell it --remove=yes";
                return false;
            }
            // Index 9 is the first character after "--remove=". Just yes and no get this far, so
            // one letter tells them apart, and a later --remove=no takes back an earlier yes.
            options_.remove = arg[9] == 'y';
            return true;
        }
        if (std::strncmp(arg, "--cross-fs=", 11) == 0) {
            const bool no = std::strcmp(arg + 11, "no") == 0;
            if (!no && std::strcmp(arg + 11, "yes") != 0) {
                error_ = "--cross-fs takes yes or no";
                return false;
            }
            // The sense is reversed: not crossing file systems means staying on one. It writes the
            // same member as -x, so the later of the two decides.
            options_.oneFileSystem = no;
            return true;
        }
        for (const auto& [name, kind] : kFilterOptions) {
            const std::size_t length = std::strlen(name);
            // The same whole-name test as above. Here it keeps "--exclude-dir" from matching the
            // "--exclude" row: the character after the shared part is '-'.
            if (std::strncmp(arg, name, length) != 0 || (arg[length] != '\0' && arg[length] != '=')) continue;
            std::string pattern;
            if (arg[length] == '=') pattern = arg + length + 1;
            else if (!Value(arg, nullptr, pattern)) return false;
            // Covers both spellings, "--exclude=" and an empty next word. An empty regular
            // expression would match every path.
            if (pattern.empty()) {
                error_ = std::string(name) + " needs a pattern";
                return false;
            }
            options_.filters.push_back({kind, pattern});
            return true;
        }
        if (std::strcmp(arg, "--all-kinds") == 0) {
            // Kept in the parser and not in Options, since scanning every file is the default
            // anyway; it serves to detect a clash with --program-files.
            allKinds_ = true;
            return true;
        }
        if (std::strcmp(arg, "--list") == 0) {
            std::string file;
            if (!Value(arg, nullptr, file)) return false;
            // Goes into the same vector as plain paths, which keeps lists and paths in the order
            // given. A FILE of "-" is marked as a list, so IsStdin does not take it for a file to
            // scan.
            options_.targets.push_back({file, true, {}});
            return true;
        }
        for (const Flag& flag : kFlags) {
            // The whole word is compared, so a flag with "=value" after it matches no row and ends
            // as an unknown option.
            if (std::strcmp(arg, flag.longName) == 0) {
                options_.*flag.member = flag.value;
                return true;
            }
        }
        // The first '=' splits name from value, so a value may contain more of them.
        const char* const equals = std::strchr(arg, '=');
        const std::size_t nameLength = equals != nullptr ? static_cast<std::size_t>(equals - arg) : std::strlen(arg);
        for (const Valued& valued : kValued) {
            // Lengths are compared first because one name can begin another: "--tmpdir-memory=64M"
            // has a name of 15 characters, so the 8 of "--tmpdir" do not match.
            if (std::strlen(valued.longName) != nameLength || std::strncmp(arg, valued.longName, nameLength) != 0) {
                continue;
            }
            // --name=value, as clamscan's users write it, or --name value.
            if (equals != nullptr) {
                options_.*valued.member = equals + 1;
                if (equals[1] != '\0') return true;
                error_ = std::string(valued.longName) + " needs a value";
                return false;
            }
            return Value(arg, nullptr, options_.*valued.member);
        }
        error_ = std::string("unknown option ") + arg;
        return false;
    }

    // Bundled single letters ("-ri"); a letter that takes a value takes the
    // rest of the word or the next argument.
    bool Shorts(const char* arg) {
        for (const char* letter = arg + 1; *letter != '\0'; ++letter) {
            bool known = false;
            for (const Flag& flag : kFlags) {
                // There is no return here, since further letters may follow in the same word.
                if (flag.shortName == *letter) {
                    options_.*flag.member = flag.value;
                    known = true;
                }
            }
            for (const Valued& valued : kValued) {
                // A letter with a value ends the bundle. "-rj4" sets recurse and then takes "4";
                // "-rj 4" has nothing after the j, so a null goes to Value, which takes the next
                // word.
                if (valued.shortName == *letter) return Value(arg, letter[1] != '\0' ? letter + 1 : nullptr,
                                                              options_.*valued.member);
            }
            if (!known) {
                error_ = std::string("unknown option -") + *letter;
                return false;
            }
        }
        return true;
    }

    // Fetches an option's value: attached when it is not null, else the next word. arg serves for
    // the message alone.
    bool Value(const char* arg, const char* attached, std::string& value) {
        if (attached != nullptr) {
            value = attached;
            return true;
        }
        if (at_ + 1 >= argc_) {
            error_ = std::string(arg) + " needs a value";
            return false;
        }
        // Stepping at_ here keeps Run from reading the value again as a target or option. The word
        // is taken whatever it looks like, which is what lets "--list -" work.
        value = argv_[++at_];
        return true;
    }

public:
    // Meaningful after Run, for the one check in ParseOptions that needs it.
    bool AllKinds() const { return allKinds_; }

private:
    bool allKinds_ = false;
    const int argc_;
    char** const argv_;
    Options& options_;
    std::string& error_;
    // Index of the word being read; after Value has taken a separate word, the index of that word.
    int at_ = 1;
};

}  // namespace

// The text itself is compared, so "./-" is an ordinary file. A list read from standard input is
// not a target of this sort.
bool IsStdin(const Target& target) { return !target.list && target.path == kStdinPath; }

// Runs the parser, then the checks in stages: help needs none, -V needs those on the engine,
// --restore adds one of its own, and a scan or setup goes through the whole chain.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
    Parser parser(argc, argv, options, error);
    if (!parser.Run()) return false;
    // Help skips the checks on combinations, but the parser has read every word by now, so an
    // unknown option still fails the command line.
    if (options.help) return true;
    // -V opens the engine these options choose.
    const bool engineOptions =
        Check(!options.signatures.empty() + !options.database.empty() + !options.clamd.empty() <= 1,
              "give one of --signatures, --database and --clamd", error) &&
        Check(EnginePath(options).size() <= kPathLimit, "the signature file, database or clamd address is too long",
              error) &&
        ParseLimits(options, error);
    // A failure and a valid -V both leave here, with engineOptions as the result. No path is
    // needed for -V, and the job count and temporary memory keep their defaults.
    if (!engineOptions || options.version) return engineOptions;
    // A restore does not reach the chain below either, so other options given with it are not
    // checked there and jobs stays 0.
    if (!options.restore.empty()) return Check(options.targets.empty(), "--restore takes no paths", error);
    // Each bool adds 0 or 1, so the sum tells none from one from several. --remove=no counts as 0.
    const int disposals = !options.moveTo.empty() + !options.copyTo.empty() + options.remove;
    // The chain runs in order, and the two parsers near its end write to options as they check, so
    // jobs and tmpdirMemory are set just when everything before them has passed. The test for
    // reading "-" once compares paths directly instead of calling IsStdin, so that "--list -"
    // together with a plain "-" counts as two. A setup refuses the plain "-" but accepts a list
    // from standard input.
    return Check(!options.targets.empty(), "no path given", error) &&
           Check(disposals <= 1, "give one of --move, --copy and --remove=yes", error) &&
           Check(disposals == 0 || !options.setup, "--move, --copy and --remove act on a scan's findings", error) &&
           Check(!parser.AllKinds() || !options.programFiles, "--all-kinds and --program-files exclude each other",
                 error) &&
           Check(options.checksums.size() <= kChecksumNameLimit,
                 "the checksum file name is longer than 13 characters", error) &&
           Check(options.checksums.find_first_of("/\\") == std::string::npos,
                 "the checksum file name is a name, not a path", error) &&
           Check(options.kinds.size() <= kKindTextLimit, "the kind text is longer than 127 characters", error) &&
           Check(!options.setup || !options.checksums.empty(), "--setup needs --checksums NAME", error) &&
           Check(std::count_if(options.targets.begin(), options.targets.end(),
                               [](const Target& target) { return target.path == kStdinPath; }) <= 1,
                 "standard input (-) can be read once", error) &&
           Check(!options.setup || std::none_of(options.targets.begin(), options.targets.end(), IsStdin),
                 "a setup takes folders, not standard input", error) &&
           Check(options.cache.empty() || !options.noCache, "--cache and --no-cache exclude each other", error) &&
           Check(!options.setup || options.kinds.empty(), "--kinds applies to scans only", error) &&
           Check(!options.json || !options.clamav, "--json and --clamav-format exclude each other", error) &&
           Check(!options.setup || !options.clamav, "--clamav-format applies to scans only", error) &&
           Check(ParseJobs(options.jobsText, options.jobs), "--jobs takes a number from 1 to 64", error) &&
           Check(ParseMemory(options.tmpdirMemoryText, options.tmpdirMemory),
                 "--tmpdir-memory takes 0 or a size up to 4G, as 64M", error);
}

// Folds three options into the one string the engine is opened with; empty when none was given.
// ParseOptions allows at most one of them, so the order of the tests does not matter after it
// succeeds.
std::string EnginePath(const Options& options) {
    // The prefix marks the string as a daemon address and not a path; its 6 characters count
    // toward kPathLimit in ParseOptions.
    if (!options.clamd.empty()) return "clamd:" + options.clamd;
    if (!options.database.empty()) return options.database;
    return options.signatures;
}

}  // namespace kormscan
