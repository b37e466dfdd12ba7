#include "client/report.h"

#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "client/console.h"
#include "client/escape.h"
#include "client/path_limit.h"
#include "kormw32_reports.h"

namespace kormscan {
namespace {

// Results in the walkers' ranking, highest first; slot 9 is "other".
constexpr uint16_t kScanOrder[] = {6, 7, 8, 2, 3, 4, 5, 1, 0, 9};
constexpr uint16_t kSetupOrder[] = {1, 2, 0, 3, 4, 5, 6, 7, 8, 9};

// The words of a value in one of the shipped engine's tables, or null.
template <std::size_t N>
const char* Lookup(const char* const (&table)[N], unsigned value) {
    return value < N && table[value][0] != '\0' ? table[value] : nullptr;
}

const char* ScanResultWords(uint16_t result) { return Lookup(KORMX_SCAN_WORDS, result); }

// Result 4 with a limit in its report: counted apart from the unreadable.
constexpr char kNotWhole[] = "not scanned whole";
// Set up in a folder whose checksum file could not be written.
constexpr char kNotSetUp[] = "not set up";

// The lines of the folder that this thread's batch sets up, each with
// whether it tells a file set up. Messages reach the report on the thread
// of the batch that sends them, so every batch holds its own.
struct HeldFolder {
    std::string folder;
    std::vector<std::pair<std::string, bool>> lines;
    uint32_t setUp = 0;
};
thread_local HeldFolder t_held;

std::string FolderOf(const char* path) { return std::string(path, FolderLength(path)); }

const char* SetupResultWords(uint16_t result) {
    switch (result) {
        case KORMX_SETUP_DONE: return "set up";
        case KORMX_SETUP_FAILED: return "failed";
        default: return nullptr;
    }
}

const char* ReasonWords(uint8_t reason) { return Lookup(KORMX_REASON_WORDS, reason); }

const char* ScanVerdictWords(uint16_t verdict) { return Lookup(KORMX_VERDICT_WORDS, verdict); }

// The kinds the shipped engine names, in the order the summary gives them.
struct KindGroup {
    const char* words;
    uint16_t first;
    uint16_t last;
};
constexpr KindGroup kKindGroups[] = {
    {"programs", KORMX_KIND_COM, KORMX_KIND_SYSTEM},
    {"scripts", KORMX_KIND_SCRIPT, KORMX_KIND_SCRIPT},
    {"documents", KORMX_KIND_DOCUMENT, KORMX_KIND_DOCUMENT},
    {"other", KORMX_KIND_OTHER, KORMX_KIND_OTHER},
};

const std::string kFilePathLong = "file path " + kLongerThanAPath;
const std::string kListLineLong = "list line " + kLongerThanAPath;

const char* SkippedWords(uint16_t reason) {
    switch (reason) {
        case KORM_SKIPPED_UNREADABLE: return "cannot read the folder";
        case KORM_SKIPPED_FILE_LONG: return kFilePathLong.c_str();
        case KORM_SKIPPED_FOLDER_LONG: return "folder path too long to search";
        case KORM_SKIPPED_NO_NAME: return "holds an entry that no ANSI path can name";
        case KORM_SKIPPED_MISSING: return "no such file or folder";
        case KORM_SKIPPED_ENTRY_LONG: return kListLineLong.c_str();
        case KORM_SKIPPED_LIST_UNREAD: return "the target list could not be read to its end";
        case KORM_SKIPPED_LIST_EMPTY: return "the target list names nothing";
        default: return "passed over";
    }
}

const char* WriteFailureWords(uint16_t failure) {
    switch (failure) {
        case KORMX_WRITE_DENIED: return "checksum file not written: no permission, or a read-only folder";
        case KORMX_WRITE_NO_SPACE: return "checksum file not written: no space left";
        case KORMX_WRITE_DAMAGED: return "checksum file not written: the file there is damaged or no plain file";
        case KORMX_WRITE_FULL: return "checksum file not written: too many records";
        case KORMX_WRITE_MOVED: return "checksum file not written: the folder was moved or replaced meanwhile";
        default: return "checksum file not written: write failed";
    }
}

std::string Number(uint32_t value) { return std::to_string(value); }

// A JSON member "key": name, with the encoding member when it is needed.
void AppendJsonName(std::string& out, const char* key, const char* name) {
    out += ",\"";
    out += key;
    out += "\":";
    if (!AppendJson(out, name)) {
        out += ",\"";
        out += key;
        out += "_encoding\":\"latin-1\"";
    }
}

// Why a file is no OK line, in clamscan's form: no ": " inside, so a
// script that takes the path up to the last ": " gets it whole. clamd's
// own ERROR reply stands as it is.
void AppendClamavWhy(std::string& line, const char* words, const char* detail) {
    static constexpr char kError[] = " ERROR";
    const std::size_t length = detail != nullptr ? std::strlen(detail) : 0;
    if (length > sizeof kError - 1 && std::strcmp(detail + length - (sizeof kError - 1), kError) == 0) {
        AppendEscaped(line, std::string(detail, length - (sizeof kError - 1)).c_str());
        return;
    }
    std::string why = words;
    const std::size_t colon = why.find(": ");
    if (colon != std::string::npos) why = why.substr(0, colon) + " (" + why.substr(colon + 2) + ")";
    if (detail != nullptr) why += std::string(" (") + detail + ")";
    AppendEscaped(line, why.c_str());
}

}  // namespace

void Report::Count(uint16_t kind, uint16_t result, bool notWhole) {
    ++files_;
    if (notWhole) ++notWhole_;
    else ++results_[result < kResultSlots - 1 ? result : kResultSlots - 1];
    ++kinds_[kind < kKindSlots - 1 ? kind : kKindSlots - 1];
}

const char* Report::ResultWords(uint16_t result, char (&number)[16]) const {
    const char* words = nullptr;
    if (style_.knownEngine) words = style_.setup ? SetupResultWords(result) : ScanResultWords(result);
    if (words != nullptr) return words;
    std::snprintf(number, sizeof number, "result %u", static_cast<unsigned>(result));
    return number;
}

const char* Report::VerdictWords(uint16_t verdict, char (&number)[24]) const {
    const char* words = nullptr;
    if (style_.knownEngine && style_.setup) {
        words = verdict == KORMX_SETUP_DONE ? "set up" : verdict == KORMX_SETUP_FAILED ? "setup failed" : nullptr;
    } else if (style_.knownEngine) {
        words = ScanVerdictWords(verdict);
    }
    if (words != nullptr) return words;
    std::snprintf(number, sizeof number, "verdict %u", static_cast<unsigned>(verdict));
    return number;
}

const char* Report::Shown(const char* path) const {
    return alias_.name != nullptr && alias_.path == path ? alias_.name : path;
}

std::string Report::FileLine(const char* shownPath, uint16_t kind, uint16_t result, const char* words,
                             const char* detailKey, const char* detail, bool cached) const {
    const char* const path = Shown(shownPath);
    std::string line;
    if (style_.json) {
        line = "{\"type\":\"file\"";
        AppendJsonName(line, "path", path);
        line += ",\"kind\":" + Number(kind) + ",\"result\":" + Number(result) + ",\"status\":";
        AppendJson(line, words);
        if (detail != nullptr && detail[0] != '\0') AppendJsonName(line, detailKey, detail);
        if (cached) line += ",\"cached\":true";
        line += "}\n";
    } else if (style_.clamav) {
        // clamscan's "PATH: OK", "PATH: NAME FOUND", and ERROR for every
        // other result: a script reads nothing but OK as clean.
        AppendEscaped(line, path);
        line += ": ";
        const bool named = detail != nullptr && detail[0] != '\0';
        if (style_.knownEngine && result == KORMX_SCAN_CLEAN) {
            line += "OK";
        } else if (style_.knownEngine && result == KORMX_SCAN_INFECTED && named) {
            AppendEscaped(line, detail);
            line += " FOUND";
        } else {
            AppendClamavWhy(line, words, named ? detail : nullptr);
            line += " ERROR";
        }
        line += '\n';
    } else {
        AppendEscaped(line, path);
        line += "\tkind " + Number(kind) + "\t" + words;
        if (detail != nullptr && detail[0] != '\0') {
            line += '\t';
            AppendEscaped(line, detail);
        }
        line += '\n';
    }
    return line;
}

void Report::Daemon(uint8_t event, const char* address) {
    const char* const words = event == KORMX_DAEMON_LOST ? "lost: its files go to the other daemons"
                                                         : "answers again";
    std::string message = "clamd ";
    AppendEscaped(message, address);
    out_.Message(message + ": " + words);
    if (!style_.json) return;
    std::string line = "{\"type\":\"daemon\"";
    AppendJsonName(line, "address", address);
    line += std::string(",\"event\":\"") + (event == KORMX_DAEMON_LOST ? "lost" : "found") + "\"}\n";
    out_.Report(line);
}

// The first file that no daemon was left for ends the scan, told once; it
// and the files after it are counted as not scanned.
bool Report::EngineLost(const KORM_ScanProgress& progress, const KORMX_ScanReport& report) {
    if (!style_.clamd || progress.result != KORMX_SCAN_UNREADABLE || report.engineCode != KORMX_CLAMD_NO_DAEMON) {
        return false;
    }
    if (engineLost_++ == 0) out_.Message("clamd: no daemon answers: the scan ends here");
    return true;
}

void Report::Scanned(const KORM_ScanProgress& progress) {
    const KORM_FileRecord& file = progress.file.file;
    KORMX_ScanReport report;
    std::memcpy(&report, &progress.report, sizeof report);
    if (style_.clamd && report.daemonEvent != KORMX_DAEMON_NONE) {
        report.daemonAddress[sizeof report.daemonAddress - 1] = '\0';
        Daemon(report.daemonEvent, report.daemonAddress);
    }
    if (EngineLost(progress, report)) return;
    const char* const limit = style_.knownEngine && progress.result == KORMX_SCAN_UNREADABLE
                                  ? Lookup(KORMX_LIMIT_WORDS, report.limit)
                                  : nullptr;
    // A renamed file is told once, by the change that names its record.
    if (style_.knownEngine && progress.result == KORMX_SCAN_NO_RECORD && report.checksumState == KORMX_CHECK_RENAMED) {
        ++files_;
        ++kinds_[file.kind < kKindSlots - 1 ? file.kind : kKindSlots - 1];
        bytes_ += file.size;
        out_.Live(files_, Shown(file.path));
        return;
    }
    Count(file.kind, progress.result, limit != nullptr);
    bytes_ += file.size;
    const bool cached = style_.cache && report.cached == 1;
    if (cached) ++cached_;
    if (!style_.findingsOnly || progress.result != KORMX_SCAN_CLEAN) {
        char number[16];
        report.virusName[sizeof report.virusName - 1] = '\0';
        report.engineWords[sizeof report.engineWords - 1] = '\0';
        const bool named = style_.knownEngine && progress.result == KORMX_SCAN_INFECTED;
        if (limit != nullptr) {
            const std::string words = std::string(kNotWhole) + ": " + limit;
            // A daemon's own words for it (its StreamMaxLength) follow.
            File(file.path, file.kind, progress.result, words.c_str(), "reason", report.engineWords);
        } else if (style_.knownEngine && progress.result == KORMX_SCAN_UNREADABLE) {
            // The backend's own words where it gave some: clamd's ERROR reply.
            File(file.path, file.kind, progress.result, ResultWords(progress.result, number), "reason",
                 report.engineWords);
        } else {
            File(file.path, file.kind, progress.result, ResultWords(progress.result, number), "virus",
                 named ? report.virusName : nullptr, cached);
        }
    }
    const bool finding = KORM_FoldScanResult(KORMX_SCAN_CLEAN, progress.result) == KORMX_SCAN_INFECTED;
    if (style_.bell && finding) out_.Bell();
    // Standard input's private copy is no file of the user's to act on.
    if (style_.keepFindings && finding && Shown(file.path) == file.path) {
        findings_.push_back({file.path, style_.knownEngine ? report.virusName : ""});
    }
    out_.Live(files_, Shown(file.path));
}

void Report::SetUp(const KORM_SetupProgress& progress) {
    const KORM_FileRecord& file = progress.file;
    // A setup of every kind meets its own checksum file, which has nothing
    // to record: it is no file of the tree's.
    if (style_.knownEngine && progress.result == KORMX_SETUP_SELF) return;
    Count(file.kind, progress.result, false);
    const bool setUp = progress.result == KORMX_SETUP_DONE;
    std::string line;
    if (!style_.findingsOnly || !setUp) {
        char number[16];
        KORMX_SetupReport report;
        std::memcpy(&report, &progress.report, sizeof report);
        const bool failed = style_.knownEngine && progress.result == KORMX_SETUP_FAILED;
        line = FileLine(file.path, file.kind, progress.result, ResultWords(progress.result, number), "reason",
                        failed ? ReasonWords(report.reason) : nullptr);
    }
    Hold(file.path, std::move(line), setUp);
    out_.Live(files_, file.path);
}

// A folder's walk ends before the next one's begins on its thread: a line
// of another folder tells that the held one's checksum file was written.
void Report::Hold(const char* path, std::string line, bool setUp) {
    std::string folder = FolderOf(path);
    if (folder != t_held.folder) {
        Release();
        t_held.folder = std::move(folder);
    }
    t_held.lines.emplace_back(std::move(line), setUp);
    if (setUp) ++t_held.setUp;
}

void Report::Release() {
    for (const auto& [line, setUp] : t_held.lines) {
        if (!line.empty()) out_.Report(line);
    }
    t_held.lines.clear();
    t_held.setUp = 0;
}

void Report::BatchEnded() { Release(); }

void Report::ChecksumChange(const KORM_ChecksumChange& change) {
    char path[KORM_PATH_SIZE];
    char renamedTo[KORM_PATH_SIZE];
    std::memcpy(path, change.path, sizeof path);
    std::memcpy(renamedTo, change.renamedTo, sizeof renamedTo);
    path[sizeof path - 1] = '\0';
    renamedTo[sizeof renamedTo - 1] = '\0';
    const bool renamed = change.change == KORM_CHANGE_RENAMED;
    ++(renamed ? renamed_ : removed_);
    std::string line;
    if (style_.json) {
        line = renamed ? "{\"type\":\"renamed\"" : "{\"type\":\"removed\"";
        AppendJsonName(line, "path", Shown(renamed ? renamedTo : path));
        if (renamed) AppendJsonName(line, "from", Shown(path));
        line += "}\n";
    } else {
        AppendEscaped(line, Shown(renamed ? renamedTo : path));
        line += renamed ? "\trenamed from\t" : "\tremoved";
        if (renamed) AppendEscaped(line, Shown(path));
        line += '\n';
    }
    out_.Report(line);
}

void Report::Error(const char* type, const char* shownPath, const char* why, const std::string& extra) {
    const char* const path = Shown(shownPath);
    std::string message = *path == '\0' ? "\"\"" : "";
    AppendEscaped(message, path);
    out_.Message(message + ": " + why + extra);
    if (style_.clamav) {
        std::string line;
        AppendEscaped(line, path);
        out_.Report(line + ": " + why + " ERROR\n");
        return;
    }
    if (!style_.json) return;
    std::string line = std::string("{\"type\":\"") + type + "\"";
    AppendJsonName(line, "path", path);
    line += ",\"error\":";
    AppendJson(line, why);
    line += "}\n";
    out_.Report(line);
}

// What kormscan checked before the batch it has named already, with the
// list's line: a list's lines too long for an entry (the list is read by the
// same reader), and the paths it named that name nothing (the walk's record
// names the folder, with a separator added) or that a pattern leaves out.
// Anything else, such as a path that went away since, is told as the walk
// tells it.
bool Report::CheckedBefore(const KORM_SkippedRecord& skipped, const char* path) const {
    if (skipped.reason == KORM_SKIPPED_ENTRY_LONG) return true;
    if (skipped.reason != KORM_SKIPPED_MISSING && skipped.reason != KORM_SKIPPED_FILE_FILTERED) return false;
    std::string named = path;
    if (!named.empty() && IsSeparator(named.back())) named.pop_back();
    return namedBefore_.count(named) != 0 || namedBefore_.count(path) != 0;
}

void Report::Skipped(const KORM_SkippedRecord& skipped) {
    char path[KORM_PATH_SIZE];
    std::memcpy(path, skipped.path, sizeof path);
    path[sizeof path - 1] = '\0';
    if (CheckedBefore(skipped, path)) {
        ++checkedBefore_;
        return;
    }
    if (skipped.reason == KORM_SKIPPED_OTHER_VOLUME || skipped.reason == KORM_SKIPPED_FOLDER_FILTERED ||
        skipped.reason == KORM_SKIPPED_FILE_FILTERED) {
        Excluded(path, skipped.reason);
        return;
    }
    ++skipped_;
    const bool cut = skipped.length >= KORM_PATH_SIZE;
    const std::string extra = (cut ? " (" + Number(skipped.length) + " characters, shown cut)" : std::string()) +
                              ", passed over";
    Error("skipped", path, SkippedWords(skipped.reason), extra);
}

void Report::Unwritten(const KORM_SetupProgress& progress) {
    // The files held for this folder were not set up: only what failed of
    // them is told.
    if (FolderOf(progress.file.path) == t_held.folder) {
        results_[KORMX_SETUP_DONE] -= t_held.setUp;
        notRecorded_ += t_held.setUp;
        for (auto& [line, setUp] : t_held.lines) {
            if (setUp) line.clear();
        }
    }
    Release();
    ++unwritten_;
    uint32_t closed = 0;
    std::memcpy(&closed, &progress.report, sizeof closed);
    char path[KORM_PATH_SIZE];
    std::memcpy(path, progress.file.path, sizeof path);
    path[sizeof path - 1] = '\0';
    Error("error", path,
          style_.knownEngine ? WriteFailureWords(static_cast<uint16_t>(closed >> 16)) : "checksum file not written",
          "");
}

// Left out as asked: no error, no line of the text report; counted, and
// named in the JSON stream.
void Report::Excluded(const char* path, uint16_t reason) {
    const bool file = reason == KORM_SKIPPED_FILE_FILTERED;
    ++(file ? excludedFiles_ : excludedFolders_);
    if (!style_.json) return;
    std::string line = std::string("{\"type\":\"excluded\",\"what\":\"") + (file ? "file" : "folder") + "\"";
    AppendJsonName(line, "path", path);
    line += reason == KORM_SKIPPED_OTHER_VOLUME ? ",\"why\":\"another file system\"" : ",\"why\":\"a pattern\"";
    out_.Report(line + "}\n");
}

void Report::NotScanned(const char* path, const char* why) {
    ++notScanned_;
    Error("error", path, why, ", not scanned");
}

void Report::ListUnreadable(const char* path, const char* why) {
    ++unreadableLists_;
    Error("error", path, "cannot read the target list", why != nullptr ? std::string(": ") + why : std::string());
}

// Every kind with files: the shipped engine's named groups first, then the
// kinds it does not name by number.
template <class Add>
void Report::EachKind(Add add) const {
    bool named[kKindSlots] = {};
    if (style_.knownEngine) {
        for (const KindGroup& group : kKindGroups) {
            uint32_t count = 0;
            for (uint16_t kind = group.first; kind <= group.last; ++kind) {
                count += kinds_[kind];
                named[kind] = true;
            }
            if (count != 0) add(std::string(group.words), count, true);
        }
    }
    for (uint32_t kind = 0; kind < kKindSlots; ++kind) {
        if (named[kind] || kinds_[kind] == 0) continue;
        add(kind == kKindSlots - 1 ? std::string("14 and above") : Number(kind), kinds_[kind], false);
    }
}

// Every result with files, in the walkers' ranking; the files not scanned
// whole beside the unreadable ones.
template <class Add>
void Report::EachResult(Add add) const {
    for (const uint16_t result : style_.setup ? kSetupOrder : kScanOrder) {
        if (results_[result] != 0) {
            char number[16];
            add(result == kResultSlots - 1 ? "other results" : ResultWords(result, number), results_[result]);
        }
        if (result == KORMX_SCAN_UNREADABLE && !style_.setup && notWhole_ != 0) add(kNotWhole, notWhole_);
        if (result == KORMX_SETUP_DONE && style_.setup && notRecorded_ != 0) add(kNotSetUp, notRecorded_);
        if (result == KORMX_SCAN_NO_RECORD && !style_.setup && renamed_ != 0) add("renamed", renamed_);
    }
}

std::string Report::KindsText() const {
    std::string text;
    const char* separator = "kinds: ";
    EachKind([&](const std::string& name, uint32_t count, bool named) {
        text += separator + (named ? name + " " : "kind " + name + ": ") + Number(count);
        separator = ", ";
    });
    return text.empty() ? text : text + "\n";
}

std::string Report::KindsJson() const {
    std::string json = "{";
    const char* separator = "";
    EachKind([&](const std::string& name, uint32_t count, bool) {
        json += separator;
        AppendJson(json, name.c_str());
        json += ":" + Number(count);
        separator = ",";
    });
    return json + "}";
}

// The files with no record were all renamed ones, told as such.
bool Report::RenamedOnly(uint16_t verdict) const {
    return !style_.setup && verdict == KORMX_SCAN_NO_RECORD && results_[verdict] == 0 && renamed_ != 0;
}

// clamscan's summary block, for scripts written against it: every file
// that is neither OK nor FOUND was an ERROR line and counts as an error.
std::string Report::ClamavSummary(const EngineFacts& engine) const {
    const KORMX_EngineInfo& info = engine.details.info;
    const uint32_t infected = style_.knownEngine ? results_[KORMX_SCAN_INFECTED] : 0;
    const uint32_t clean = style_.knownEngine ? results_[KORMX_SCAN_CLEAN] : 0;
    const uint32_t errors = Errors() + (files_ - infected - clean);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count();
    const auto seconds = static_cast<unsigned long long>(elapsed / 1000);
    char version[sizeof info.engineVersion + 1] = {};
    std::memcpy(version, info.engineVersion, sizeof info.engineVersion);
    char numbers[160];
    std::string text = "\n----------- SCAN SUMMARY -----------\n";
    // clamd tells no count of its signatures.
    if (engine.known && info.backend != KORMX_BACKEND_CLAMD) {
        text += "Known viruses: " + Number(info.signatureCount) + "\n";
    }
    text += std::string("Engine version: ") +
            (!engine.known ? "unknown" : version[0] != '\0' ? version : KORMX_BACKEND_NAMES[KORMX_BACKEND_DEMO]) +
            "\nScanned files: " + Number(files_) + "\nInfected files: " + Number(infected) + "\n";
    if (errors != 0) text += "Total errors: " + Number(errors) + "\n";
    std::snprintf(numbers, sizeof numbers, "Data scanned: %.2f MB\nTime: %llu.%03u sec (%llu m %llu s)\n",
                  static_cast<double>(bytes_) / (1024.0 * 1024.0), seconds, static_cast<unsigned>(elapsed % 1000),
                  seconds / 60, seconds % 60);
    return text + numbers;
}

uint16_t Report::FileVerdict(uint16_t verdict) const {
    const uint16_t passedOver = style_.setup ? uint16_t{KORMX_SETUP_FAILED} : uint16_t{KORM_VERDICT_NOT_SCANNED};
    const bool walkOnly = verdict == passedOver && results_[passedOver] == 0 && notWhole_ == 0 && unwritten_ == 0 &&
                          Errors() + checkedBefore_ != 0;
    return walkOnly || RenamedOnly(verdict) ? static_cast<uint16_t>(KORMX_SCAN_CLEAN) : verdict;
}

void Report::Summary(uint16_t batchVerdict, bool interrupted, const EngineFacts& engine) {
    if (style_.clamav) {
        out_.Report(ClamavSummary(engine));
        return;
    }
    const uint32_t errors = Errors();
    const uint16_t verdict = FileVerdict(batchVerdict);
    char verdictNumber[24];
    // Never "clean" for what was not scanned.
    const bool incomplete = (errors != 0 || (verdict != batchVerdict && !RenamedOnly(batchVerdict))) && verdict == 1;
    const char* verdictWords =
        incomplete ? "nothing found, but not everything was scanned" : VerdictWords(verdict, verdictNumber);
    if (verdict == KORMX_SCAN_CLEAN && !incomplete && RemovedOrRenamed() != 0) verdictWords = "files removed or renamed";
    if (style_.knownEngine && !style_.setup && verdict == KORMX_SCAN_UNREADABLE && notWhole_ != 0) {
        verdictWords = results_[KORMX_SCAN_UNREADABLE] == 0 ? "files not scanned whole"
                                                             : "unreadable files and files not scanned whole";
    }
    std::string text;
    if (style_.json) {
        text = "{\"type\":\"summary\",\"files\":" + Number(files_) + ",\"results\":{";
        const char* separator = "";
        EachResult([&](const char* words, uint32_t count) {
            text += separator;
            AppendJson(text, words);
            text += ":" + Number(count);
            separator = ",";
        });
        text += "},\"kinds\":" + KindsJson();
        if (style_.cache && !style_.setup) text += ",\"cached\":" + Number(cached_);
        text += ",\"errors\":" + Number(errors) +
                (style_.setup ? ",\"unwritten_folders\":" + Number(unwritten_)
                              : ",\"removed\":" + Number(removed_)) +
                ",\"excluded_folders\":" + Number(excludedFolders_) + ",\"excluded_files\":" + Number(excludedFiles_);
        if (engineLost_ != 0) text += ",\"not_scanned_no_daemon\":" + Number(engineLost_);
        text += std::string(",\"interrupted\":") + (interrupted ? "true" : "false") + ",\"verdict\":" + Number(batchVerdict) +
                ",\"verdict_text\":";
        AppendJson(text, verdictWords);
        out_.Report(text + EngineJson(engine) + "}\n");
        return;
    }
    text = "engine: " + EngineText(engine) + "\n" + Number(files_) + (files_ == 1 ? " file" : " files");
    const char* separator = ": ";
    EachResult([&](const char* words, uint32_t count) {
        text += separator + Number(count) + " " + words;
        separator = ", ";
    });
    text += "\n" + KindsText();
    if (style_.cache && !style_.setup) text += "cached " + Number(cached_) + " of " + Number(files_) + "\n";
    if (errors != 0) text += "errors: " + Number(errors) + "\n";
    if (removed_ != 0) text += "removed since the setup: " + Number(removed_) + (removed_ == 1 ? " file\n" : " files\n");
    if (engineLost_ != 0) text += "engine failure: no clamd daemon answers, " + Number(engineLost_) + " not scanned\n";
    if (unwritten_ != 0) {
        text += "checksum files not written: " + Number(unwritten_) +
                (unwritten_ == 1 ? " folder\n" : " folders\n");
    }
    if (excludedFolders_ != 0 || excludedFiles_ != 0) {
        std::string parts;
        if (excludedFolders_ != 0) parts = Number(excludedFolders_) + (excludedFolders_ == 1 ? " folder" : " folders");
        if (excludedFolders_ != 0 && excludedFiles_ != 0) parts += ", ";
        if (excludedFiles_ != 0) parts += Number(excludedFiles_) + (excludedFiles_ == 1 ? " file" : " files");
        text += "excluded: " + parts + "\n";
    }
    if (interrupted) text += "interrupted\n";
    text += std::string(interrupted ? "verdict so far: " : "verdict: ") + verdictWords + "\n";
    out_.Report(text);
}

int ExitStatus(const Report& report, bool setup, uint16_t batchVerdict, bool interrupted) {
    const uint16_t verdict = report.FileVerdict(batchVerdict);
    if (setup && verdict == 2) return 4;
    // A finding stands; past that, an engine that went away is the outcome.
    if (report.EngineFailed() && verdict != KORMX_SCAN_INFECTED) return kExitCannotStart;
    if (!setup && verdict != 1) {
        switch (verdict) {
            case 6: return 1;
            case 5: return 3;
            default: return 2;
        }
    }
    if (!setup && report.RemovedOrRenamed() != 0) return kExitRemovedOrRenamed;
    if (interrupted) return kExitInterrupted;
    if (report.UnreadableLists() != 0) return kExitCannotStart;
    if (report.NotScannedCount() != 0) return kExitNotScanned;
    if (report.SkippedCount() != 0) return kExitPassedOver;
    return 0;
}

}  // namespace kormscan
