// kormscan: scans paths and the paths of target lists, or sets up their
// checksum files, through KORMW32 the way a Windows application does.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "client/console.h"
#include "client/engine.h"
#include "client/escape.h"
#include "client/jobs.h"
#include "client/options.h"
#include "client/output.h"
#include "client/quarantine.h"
#include "client/report.h"
#include "client/input_copy.h"
#include "client/targets.h"
#include "client/temp_folders.h"
#include "client/units.h"
#include "client/walk_patterns.h"
#include "client/workers.h"
#include "kormw32.h"
#include "kormw32_reports.h"

namespace kormscan {
namespace {

// Set by Ctrl-C, in a signal handler or on a thread of the system's, and
// read by every batch thread: a lock-free atomic serves both. g_stop is set
// with it, and when the engine can go on no more.
std::atomic<bool> g_interrupted{false};
std::atomic<bool> g_stop{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// Enough units that the batches end close together however uneven the tree.
constexpr unsigned kUnitsPerJob = 8;

// Where a second Ctrl-C finds the output; null before it exists.
std::atomic<Output*> g_output{nullptr};

void Interrupt() {
    g_interrupted = true;
    g_stop = true;
    KORM_AbortScan();
}

// The output a second Ctrl-C finishes, while it lives.
struct OutputForCtrlC {
    explicit OutputForCtrlC(Output& out) { g_output = &out; }
    ~OutputForCtrlC() { g_output = nullptr; }
    OutputForCtrlC(const OutputForCtrlC&) = delete;
    OutputForCtrlC& operator=(const OutputForCtrlC&) = delete;
};

[[noreturn]] void EndNow() {
    if (Output* const out = g_output.load()) out->EndNow(kExitInterrupted);
    std::_Exit(kExitInterrupted);
}

void OnProgress(uint32_t form, const void* record, void* context) {
    auto& report = *static_cast<Report*>(context);
    // A stop asked for before the batch cleared the flag is asked again.
    if (g_stop) KORM_AbortScan();
    if (form == KORM_PROGRESS_SCAN) {
        report.Scanned(*static_cast<const KORM_ScanProgress*>(record));
        if (report.EngineFailed() && !g_stop.exchange(true)) KORM_AbortScan();
    }
    else if (form == KORM_PROGRESS_SETUP) report.SetUp(*static_cast<const KORM_SetupProgress*>(record));
    else if (form == KORM_PROGRESS_SKIPPED) report.Skipped(*static_cast<const KORM_SkippedRecord*>(record));
    else if (form == KORM_PROGRESS_CHECKSUM_CHANGE) {
        report.ChecksumChange(*static_cast<const KORM_ChecksumChange*>(record));
    } else if (form == KORM_PROGRESS_CHECKSUMS_UNWRITTEN) {
        report.Unwritten(*static_cast<const KORM_SetupProgress*>(record));
    }
}

void OnBatchEnded(void* context) { static_cast<Report*>(context)->BatchEnded(); }

// A worker that ended in the middle of a unit: its files not yet told are
// scanned by another (again), or the unit is not scanned.
void OnUnitLost(const Unit& unit, const std::string& why, bool again, void* context) {
    auto& report = *static_cast<Report*>(context);
    std::string path;
    AppendEscaped(path, unit.target.path.c_str());
    if (again) report.Warning(path + ": " + why + ": what it had not reported is scanned again");
    else report.NotScanned(unit.target.path.c_str(), why.c_str());
}

// The shipped engine's result cache, asked for by its marker.
KORMX_CacheInfo CacheInfo() {
    KORMX_CacheInfo info = {};
    std::memcpy(info.marker, KORMX_CACHE_INFO_MARKER, sizeof KORMX_CACHE_INFO_MARKER);
    KORM_GetInfo(reinterpret_cast<KORM_EngineInfo*>(&info));
    if (std::memcmp(info.marker, KORMX_MARKER, sizeof KORMX_MARKER) != 0) info.state = 0;
    info.folder[sizeof info.folder - 1] = '\0';
    return info;
}

const char* CacheStateWords(uint8_t state) {
    switch (state) {
        case KORMX_CACHE_OFF: return "off";
        case KORMX_CACHE_NO_FOLDER: return "not used: its folder cannot be made";
        case KORMX_CACHE_FOREIGN: return "not used: the folder or the file belongs to another user, may be written by others, or is a link";
        case KORMX_CACHE_NOT_BUILT: return "not kept by this build";
        case KORMX_CACHE_UNCACHEABLE: return "not used with this backend: its verdicts cannot be keyed";
        default: return "unknown";
    }
}

// -V: where the open engine's cache lives and how much it holds.
void ShowCache() {
    const KORMX_CacheInfo info = CacheInfo();
    if (info.state == KORMX_CACHE_ON) {
        std::printf("cache: %s%c%s, %llu clean results, %llu bytes (at most %llu results)\n", info.folder,
                    IsSeparator('\\') ? '\\' : '/', "clean.cache", static_cast<unsigned long long>(info.records),
                    static_cast<unsigned long long>(info.fileBytes), static_cast<unsigned long long>(info.limit));
    } else if (info.state != 0) {
        // The folder only where it is the reason.
        const bool named = info.folder[0] != '\0' && (info.state == KORMX_CACHE_NO_FOLDER || info.state == KORMX_CACHE_FOREIGN);
        std::printf("cache: %s%s%s\n", CacheStateWords(info.state), named ? ": " : "", named ? info.folder : "");
    }
}

// --cache and --no-cache reach the engine through its environment.
void ChooseCache(const Options& options) {
    if (options.noCache) SetEngineVariable(KORMX_CACHE_VARIABLE, "off");
    else if (!options.cache.empty()) SetEngineVariable(KORMX_CACHE_VARIABLE, AbsolutePath(options.cache));
}

// As find and most scanners do, a tree's linked folders are left alone unless
// asked; other file systems are walked unless asked not to be.
uint32_t WalkOptions(const Options& options) {
    return KORM_WALK_REPORT_SKIPPED | (options.followLinks ? 0 : KORM_WALK_NO_LINKS) |
           (options.oneFileSystem ? KORM_WALK_ONE_FILE_SYSTEM : 0);
}

uint16_t RunBatch(const Options& options, const Target& target, bool namedFile, bool recurse, uint32_t window) {
    if (options.setup) {
        KORM_SetupRequest request = {};
        CopyText(request.path, target.Read());
        CopyText(request.checksumName, options.checksums);
        // The setup records what the check compares: every file, or the programs.
        request.options = (recurse ? KORM_SETUP_RECURSE : 0) | (options.programFiles ? 0 : KORM_SETUP_ALL_KINDS) |
                          KORM_SETUP_REPORT_UNWRITTEN | WalkOptions(options);
        request.window = window;
        return target.list ? KORM_SetupTarget(&request, 0) : KORM_SetupPath(&request, 0);
    }
    KORM_ScanRequest request = {};
    CopyText(request.path, target.Read());
    CopyText(request.checksumName, options.checksums);
    CopyText(request.kindText, options.kinds);
    const bool allKinds = !options.programFiles || namedFile;
    // A check also hears of the files that are gone, and where renamed ones went.
    request.options = (recurse ? KORM_SCAN_RECURSE : 0) | (allKinds ? KORM_SCAN_ALL_KINDS : 0) |
                      (options.checksums.empty() ? 0 : KORM_SCAN_REPORT_CHANGES) | WalkOptions(options);
    request.window = window;
    return target.list ? KORM_ScanTarget(&request, 0) : KORM_ScanPath(&request, 0);
}

// Each target is a batch of its own; their verdicts fold as a list's do.
uint16_t RunAll(const Options& options, Report& report, uint32_t window) {
    uint16_t verdict = KORMX_SCAN_CLEAN;
    for (const Target& target : options.targets) {
        if (g_stop) break;
        Checked checked = Checked::Walk;
        if (target.list) {
            if (!CheckList(target, options.setup, report)) continue;
        } else {
            checked = CheckPath(target.path, options.setup, report);
            if (checked == Checked::NotScanned) continue;
        }
        const uint16_t batch = RunBatch(options, target, checked == Checked::NamedFile, options.recurse, window);
        report.BatchEnded();
        verdict = options.setup ? KORM_FoldSetupVerdict(verdict, batch)
                                : KORM_FoldScanVerdict(verdict, batch);
    }
    return verdict;
}

uint16_t RunUnit(const Unit& unit, uint32_t window, void* context) {
    return RunBatch(*static_cast<const Options*>(context), unit.target, unit.namedFile, unit.recurse, window);
}

// Every target is checked first, as one batch would check it, then the
// folders are split and the units run side by side: in forked workers, or
// on threads (clamd's sessions are a pool of this process's).
uint16_t RunParallel(const Options& options, Report& report, unsigned workers, bool threads) {
    std::vector<Given> given;
    for (const Target& target : options.targets) {
        if (target.list) {
            if (CheckList(target, options.setup, report)) given.push_back({target, false, false});
            continue;
        }
        const Checked checked = CheckPath(target.path, options.setup, report);
        if (checked == Checked::NotScanned) continue;
        const bool folder = checked == Checked::Walk && !target.path.empty() &&
                            target.path.find_first_of("*?", LiteralPrefixLength(target.path)) == std::string::npos &&
                            Probe(target.path.c_str()) == PathKind::Folder;
        given.push_back({target, checked == Checked::NamedFile, folder});
    }
    if (g_stop) return KORMX_SCAN_CLEAN;
    std::vector<LeftOut> leftOut;
    const std::vector<Unit> units = SplitIntoUnits(given, options, std::size_t{kUnitsPerJob} * workers, leftOut);
    for (const LeftOut& out : leftOut) report.Excluded(out.path.c_str(), out.reason);
    Jobs jobs;
    jobs.workers = workers;
    jobs.progress = &OnProgress;
    jobs.progressContext = &report;
    jobs.batchEnded = &OnBatchEnded;
    jobs.batch = &RunUnit;
    jobs.batchContext = const_cast<Options*>(&options);
    jobs.setup = options.setup;
    jobs.checksumName = options.checksums;
    jobs.interrupted = &g_stop;
    jobs.unitLost = &OnUnitLost;
    if (threads) return RunUnits(units, jobs);
    const TempFolders temp(options.tmpdir, options.tmpdirMemory);
    return RunUnitsInWorkers(units, jobs, temp.Folders());
}

// Standard input is scanned as its private copy, under the name "stdin";
// when it cannot be copied whole it is named as not scanned.
void CopyStdin(Options& options, InputCopy& copy, Report& report) {
    const auto given = std::find_if(options.targets.begin(), options.targets.end(), IsStdin);
    if (given == options.targets.end()) return;
    std::string why;
    if (copy.Make(kStdinPath, kStdinName, g_interrupted, why)) {
        given->path = copy.Path();
        report.ShowAs(copy.Path(), kStdinName);
        return;
    }
    report.NotScanned(kStdinName, why.c_str());
    options.targets.erase(given);
}

// The library reads plain list files only (a pipe could keep a batch waiting
// for ever): a list on standard input or a pipe (--list <(find ...)) is read
// here to its end first, and the library reads the copy.
void CopyLists(Options& options, std::deque<InputCopy>& copies, Report& report) {
    for (auto target = options.targets.begin(); target != options.targets.end() && !g_interrupted;) {
        if (!target->list || !InputCopy::Needed(target->path.c_str())) {
            ++target;
            continue;
        }
        std::string why;
        if (copies.emplace_back().Make(target->path.c_str(), "list", g_interrupted, why)) {
            target->copy = copies.back().Path();
            ++target;
            continue;
        }
        if (!g_interrupted) report.ListUnreadable(ListName(*target).c_str(), why.c_str());
        target = options.targets.erase(target);
    }
}

int Run(Options options, Output& out) {
    if (!SetOptionPatterns(options, out)) return kExitUsage;
    const bool known = IsShippedEngine();
    // A Ctrl-C while the engine opened (a database loading, a clamd that
    // does not answer) ends the run before its first batch.
    if (!OpenEngine(options, known, out)) return g_interrupted ? kExitInterrupted : kExitCannotStart;
    const EngineFacts engine = ReadEngine(known);
    if (known && !AddSettingPatterns(options, engine.details.settingsFile, out)) return kExitCannotStart;
    // Every run says what scanned, a demonstration above all.
    out.Message("engine: " + EngineText(engine));
    const bool clamd = known && engine.details.info.backend == KORMX_BACKEND_CLAMD;
    const Disposal disposal = !options.moveTo.empty()   ? Disposal::Move
                              : !options.copyTo.empty() ? Disposal::Copy
                              : options.remove          ? Disposal::Remove
                                                        : Disposal::Keep;
    const bool cache = known && CacheInfo().state == KORMX_CACHE_ON;
    Report report(out, {known, options.setup, options.findingsOnly, options.json, options.bell, clamd, cache,
                        disposal != Disposal::Keep, options.clamav});
    InputCopy stdinCopy;
    CopyStdin(options, stdinCopy, report);
    std::deque<InputCopy> listCopies;
    CopyLists(options, listCopies, report);
    const unsigned workers = options.jobs != 0 ? options.jobs : ProcessorJobs();
    uint16_t verdict = KORMX_SCAN_CLEAN;
    if (workers == 1) {
        ProgressWindow window(&OnProgress, &report);
        verdict = RunAll(options, report, window.Handle());
    } else {
        // Another engine may not know the request that a forked child makes.
        verdict = RunParallel(options, report, workers, options.threads || clamd || !known || !WorkersBuilt());
    }
    // Only once every batch has ended: nothing is moved while the walk may
    // still meet it, and a run stopped with Ctrl-C leaves everything as it is.
    if (g_interrupted && disposal != Disposal::Keep && !report.Findings().empty()) {
        out.Message("interrupted: every infected file is left where it is");
    } else {
        Dispose(report.Findings(), disposal, options.moveTo.empty() ? options.copyTo : options.moveTo,
                options.checksums, out);
    }
    KORM_CloseLib();
    if (options.summary) report.Summary(verdict, g_interrupted, engine);
    return ExitStatus(report, options.setup, verdict, g_interrupted);
}

// The engine that these options and the settings open, opened to find out.
int ShowVersion(const Options& options) {
    std::printf("kormscan %s\n", KORMSCAN_VERSION);
    if (!AttachLibrary()) {
        std::puts("engine: KORMW32X.DLL could not be loaded");
        return kExitCannotStart;
    }
    const bool known = IsShippedEngine();
    Output out;
    int status = 0;
    if (OpenEngine(options, known, out)) {
        const EngineFacts engine = ReadEngine(known);
        std::printf("engine: %s\n%s", EngineText(engine).c_str(), EngineOrigin(engine).c_str());
        if (known) ShowCache();
        KORM_CloseLib();
    } else {
        std::puts("engine: cannot be opened");
        status = kExitCannotStart;
    }
    out.Finish();
    DetachLibrary();
    return status;
}

// Opening the log empties it: it must not be a file this run reads.
bool LogIsAnInput(const Options& options) {
    const auto input = [&](const std::string& path) { return SameFile(options.log.c_str(), path.c_str()); };
    for (const Target& target : options.targets) {
        if (input(target.path)) return true;
    }
    return input(options.signatures) || input(options.database);
}

}  // namespace
}  // namespace kormscan

int main(int argc, char** argv) {
    using namespace kormscan;
    OnInterrupt(&Interrupt, &EndNow);
    Options options;
    std::string error;
    std::vector<std::string> args;
    std::vector<char*> pointers;
    if (ProgramArguments(argc, argv, args, error)) {
        for (std::string& arg : args) pointers.push_back(arg.data());
        pointers.push_back(nullptr);
    }
    if (!error.empty() || !ParseOptions(static_cast<int>(args.size()), pointers.data(), options, error)) {
        std::fprintf(stderr, "kormscan: %s\nTry 'kormscan --help' for more information.\n", error.c_str());
        return kExitUsage;
    }
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    ChooseCache(options);
    if (options.version) return ShowVersion(options);
    if (!options.restore.empty()) {
        Output out;
        return Restore(options.restore, out);
    }
    if (!options.log.empty() && LogIsAnInput(options)) {
        std::fprintf(stderr, "kormscan: %s: the log file is an input of this run, not written\n", options.log.c_str());
        return kExitCannotStart;
    }
    Output out;
    const OutputForCtrlC published(out);
    if (!options.log.empty() && !out.OpenLog(options.log)) {
        std::fprintf(stderr, "kormscan: %s: cannot write the log file\n", options.log.c_str());
        return kExitCannotStart;
    }
    out.ShowLiveLine(StderrIsTerminal());
    if (!AttachLibrary()) {
        out.Message("the library could not load its engine KORMW32X.DLL");
        return kExitCannotStart;
    }
    int status = Run(options, out);
    DetachLibrary();
    if (!out.Finish() && status == 0) {
        std::fprintf(stderr, "kormscan: %s: the log file could not be written\n", options.log.c_str());
        status = kExitCannotStart;
    }
    return status;
}
