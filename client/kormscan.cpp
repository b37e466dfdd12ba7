// kormscan: scans a path or the paths of a target list, or sets up their
// checksum files, through KORMW32 the way a Windows application does.
#include <csignal>
#include <cstdio>
#include <cstring>

#include "client/console.h"
#include "client/options.h"
#include "client/report.h"
#include "engine/demo/demo_records.h"
#include "kormw32.h"

namespace kormscan {
namespace {

volatile std::sig_atomic_t g_interrupted = 0;

void Interrupt() {
    g_interrupted = 1;
    KORM_AbortScan();
}

void OnProgress(uint32_t form, const void* record, void* context) {
    auto& report = *static_cast<Report*>(context);
    // A stop asked for before the batch cleared the flag is asked again.
    if (g_interrupted) KORM_AbortScan();
    if (form == KORM_PROGRESS_SCAN) report.Scanned(*static_cast<const KORM_ScanProgress*>(record));
    else if (form == KORM_PROGRESS_SETUP) report.SetUp(*static_cast<const KORM_SetupProgress*>(record));
}

template <std::size_t N>
void CopyText(char (&field)[N], const std::string& text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), text.size() < N ? text.size() : N - 1);
}

// The demo engine names itself in its EngineInfo; any other engine is
// given room for a record of its own and its results are shown as numbers.
bool IsDemoEngine() {
    alignas(8) static uint8_t info[4096];
    std::memset(info, 0, sizeof info);
    KORM_GetInfo(reinterpret_cast<KORM_EngineInfo*>(info));
    return std::memcmp(info, KORMX_MARKER, sizeof KORMX_MARKER) == 0;
}

// Why the engine refused to open, with the setting it names.
void ExplainOpen(uint32_t result, const Options& options) {
    const std::string path = EnginePath(options);
    const char* what = "the engine refused to open";
    switch (result) {
        case KORMX_OPEN_UNREADABLE: what = "cannot read signature file"; break;
        case KORMX_OPEN_DAMAGED: what = "signature file damaged"; break;
        case KORMX_OPEN_BAD_SETTINGS: what = "wrong setting"; break;
        case KORMX_OPEN_NO_BACKEND: what = "this engine module has no such backend"; break;
        case KORMX_OPEN_NO_DATABASE: what = "cannot read the ClamAV database"; break;
        case KORMX_OPEN_BAD_DATABASE: what = "ClamAV refuses the database"; break;
        case KORMX_OPEN_CLAMD_AWAY: what = "clamd does not answer"; break;
        default: break;
    }
    KORMX_EngineInfo info = {};
    KORM_GetInfo(reinterpret_cast<KORM_EngineInfo*>(&info));
    const uint8_t setting = info.failedSetting < KORMX_SETTING_COUNT ? info.failedSetting : 0;
    if (setting == KORMX_SETTING_NONE) {
        std::fprintf(stderr, "kormscan: %s: %s\n", path.c_str(), what);
    } else if (path.empty()) {
        std::fprintf(stderr, "kormscan: %s: setting \"%s\" of KORMW32X.INI\n", what, KORMX_SETTING_NAMES[setting]);
    } else {
        std::fprintf(stderr, "kormscan: %s: setting \"%s\" (%s)\n", what, KORMX_SETTING_NAMES[setting], path.c_str());
    }
}

bool OpenEngine(const Options& options, bool demo) {
    KORM_OpenParams params = {};
    CopyText(params.path, EnginePath(options));
    const uint32_t result = KORM_OpenLib(&params);
    if (!demo || result == KORMX_OPEN_DONE) return true;
    ExplainOpen(result, options);
    return false;
}

uint16_t RunBatch(const Options& options, uint32_t window) {
    if (options.setup) {
        KORM_SetupRequest request = {};
        CopyText(request.path, options.target);
        CopyText(request.checksumName, options.checksums);
        request.options = options.recurse ? KORM_SETUP_RECURSE : 0;
        request.window = window;
        return options.list ? KORM_SetupTarget(&request, 0) : KORM_SetupPath(&request, 0);
    }
    KORM_ScanRequest request = {};
    CopyText(request.path, options.target);
    CopyText(request.checksumName, options.checksums);
    CopyText(request.kindText, options.kinds);
    // ClamAV judges every file by its content, archives included, as clamscan does.
    const bool allKinds = options.allKinds || !options.database.empty() || !options.clamd.empty();
    request.options = (options.recurse ? KORM_SCAN_RECURSE : 0) | (allKinds ? KORM_SCAN_ALL_KINDS : 0);
    request.window = window;
    return options.list ? KORM_ScanTarget(&request, 0) : KORM_ScanPath(&request, 0);
}

int Run(const Options& options) {
    const bool demo = IsDemoEngine();
    if (!OpenEngine(options, demo)) return kExitCannotStart;
    Report report(demo, options.setup, options.quiet, StdoutIsTerminal());
    ProgressWindow window(&OnProgress, &report);
    OnInterrupt(&Interrupt);
    const uint16_t verdict = RunBatch(options, window.Handle());
    KORM_CloseLib();
    // A list that does not open gives the worst verdict with no file behind it.
    if (options.list && !g_interrupted && report.Files() == 0 &&
        verdict == (options.setup ? 2 : 6)) {
        report.ClearLiveLine();
        std::fprintf(stderr, "kormscan: %s: cannot read the target list\n", options.target.c_str());
        return kExitCannotStart;
    }
    report.Summary(verdict, g_interrupted != 0);
    return ExitStatus(options.setup, verdict, g_interrupted != 0);
}

}  // namespace
}  // namespace kormscan

int main(int argc, char** argv) {
    using namespace kormscan;
    Options options;
    std::string error;
    if (!ParseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "kormscan: %s\n%s", error.c_str(), kUsage);
        return kExitUsage;
    }
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!AttachLibrary()) {
        std::fputs("kormscan: the library could not load its engine KORMW32X.DLL\n", stderr);
        return kExitCannotStart;
    }
    const int status = Run(options);
    std::fflush(stdout);
    DetachLibrary();
    return status;
}
