// korm_bench_walk: whole walks timed against the bare loop, in one process
// and on a warm cache (every measurement is preceded by an untimed run).
//
//   make-tree ROOT FILES flat|deep     make-list LIST LINES MISSING_ROOT
//   make-sized ROOT MEGABYTES          walk ROOT REPEATS
//   memory ROOT   memory-bare ROOT     list LIST REPEATS
//
// Results are printed as "name key=value ...", one line each.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bare_walk.h"
#include "bench_platform.h"
#include "kormw32.h"
#include "tree.h"

namespace korm::bench {
namespace {

// Median of repeats runs, each timed alone; the work it returns is checked
// to be the same every time.
struct Timing {
    // Time of the median run, not a sum over the runs.
    uint64_t nanoseconds = 0;
    uint64_t work = 0;
};

// Sorts the times and takes the one at size / 2, for an even count the upper of the two in the
// middle. A change in work between runs is only reported on stderr; the value of the last run is
// kept. Walk calls this with repeats of 1 and collects its own samples.
Timing Median(const std::function<uint64_t()>& run, int repeats) {
    std::vector<uint64_t> times;
    Timing timing;
    for (int i = 0; i < repeats; ++i) {
        const uint64_t start = NowNanoseconds();
        const uint64_t work = run();
        times.push_back(NowNanoseconds() - start);
        if (i > 0 && work != timing.work) std::fprintf(stderr, "work differs between runs\n");
        timing.work = work;
    }
    std::sort(times.begin(), times.end());
    timing.nanoseconds = times[times.size() / 2];
    return timing;
}

// Holds the library's connection and the counting window for one measurement. The window keeps a
// pointer to messages_, so a Harness must stay where it was made and not be copied.
class Harness {
public:
    Harness() : attached_(AttachLibrary()), window_(CreateCountingWindow(&messages_)) {}
    ~Harness() {
        // The window goes before the library is detached, the reverse of the order in the
        // constructor.
        DestroyCountingWindow(window_);
        if (attached_) DetachLibrary();
    }
    // Has to be tested before use, since the constructor reports no failure: a false attach, a
    // window of 0 or a message number of 0 all end the command with exit code 2.
    bool ready() const { return attached_ && window_ != 0 && ProgressMessage() != 0; }

    KORM_ScanRequest ScanRequest(const char* path) const {
        KORM_ScanRequest request{};
        std::snprintf(request.path, sizeof request.path, "%s", path);
        // The recurse option makes the library cover the same tree as BareWalk, which always
        // descends.
        request.options = KORM_SCAN_RECURSE;
        request.window = window_;
        return request;
    }

    KORM_SetupRequest SetupRequest(const char* path) const {
        KORM_SetupRequest request{};
        std::snprintf(request.path, sizeof request.path, "%s", path);
        std::snprintf(request.checksumName, sizeof request.checksumName, "CHECKSUM.CRC");
        request.options = KORM_SETUP_RECURSE;
        request.window = window_;
        return request;
    }

    // Messages the window received during run.
    uint64_t Counted(const std::function<void()>& run) {
        // The counter is shared by all runs of this Harness, so it is cleared first; what is left
        // afterwards belongs to this run alone.
        messages_ = 0;
        run();
        return messages_;
    }

    uint32_t window() const { return window_; }

private:
    bool attached_;
    // Declared between attached_ and window_ on purpose or not, this order counts: members are
    // initialised as declared, so the counter is 0 before the window receives its address.
    uint64_t messages_ = 0;
    uint32_t window_;
};

// Divides both medians by the library's file count. 10,000 files in 30,000,000 ns against
// 25,000,000 ns give 3000.0 and 2500.0 ns per file and a ratio of 1.200; above 1 the library is
// slower. MISMATCH marks a run in which the two sides reported different numbers of files, so
// their times do not compare.
void Report(const char* name, const Timing& library, const Timing& bare) {
    const double files = static_cast<double>(library.work);
    const double libraryNs = static_cast<double>(library.nanoseconds) / files;
    const double bareNs = static_cast<double>(bare.nanoseconds) / files;
    std::printf("%s files=%llu library_ns=%.1f bare_ns=%.1f ratio=%.3f%s\n", name,
                static_cast<unsigned long long>(library.work), libraryNs, bareNs, libraryNs / bareNs,
                library.work == bare.work ? "" : " MISMATCH");
}

int Walk(const char* root, int repeats) {
    Harness harness;
    if (!harness.ready()) return 2;
    const uint32_t message = ProgressMessage();
    const KORM_ScanRequest scan = harness.ScanRequest(root);
    const KORM_SetupRequest setup = harness.SetupRequest(root);

    // The library's work is the number of messages its window received, the bare side's the number
    // it sent; that makes the two comparable in Report.
    const auto libraryScan = [&] { return harness.Counted([&] { KORM_ScanPath(&scan, 0); }); };
    const auto bareScan = [&] { return BareWalk(root, kBareScan, harness.window(), message); };
    const auto librarySetup = [&] { return harness.Counted([&] { KORM_SetupPath(&setup, 0); }); };
    const auto bareSetup = [&] { return BareWalk(root, kBareSetup, harness.window(), message); };

    // Warm the cache, then alternate, so that drift hits both sides alike.
    libraryScan();
    bareScan();
    Timing times[4];
    // The order is fixed by the Report calls below: library at 0 and 2, bare loop at 1 and 3.
    const std::function<uint64_t()> runs[4] = {libraryScan, bareScan, librarySetup, bareSetup};
    std::vector<uint64_t> samples[4];
    for (int i = 0; i < repeats; ++i) {
        for (int k = 0; k < 4; ++k) {
            // One timed run per turn, so each round goes through all four walks before any of them
            // is repeated.
            const Timing one = Median(runs[k], 1);
            samples[k].push_back(one.nanoseconds);
            times[k].work = one.work;
        }
    }
    for (int k = 0; k < 4; ++k) {
        std::sort(samples[k].begin(), samples[k].end());
        times[k].nanoseconds = samples[k][samples[k].size() / 2];
    }
    Report("scan", times[0], times[1]);
    Report("setup", times[2], times[3]);
    return 0;
}

// The peak of one scan walk, the library's or the bare loop's.
int Memory(const char* root, bool bare) {
    Harness harness;
    if (!harness.ready()) return 2;
    // Taken after the Harness is ready, so its setup is already in the first figure. The peak
    // never falls: a walk that stays below it shows the same value before and after. Each command
    // measures just one kind of walk, so one cannot hide the other's peak.
    const uint64_t before = PeakMemoryBytes();
    const KORM_ScanRequest scan = harness.ScanRequest(root);
    const uint64_t files = bare ? BareWalk(root, kBareScan, harness.window(), ProgressMessage())
                                : harness.Counted([&] { KORM_ScanPath(&scan, 0); });
    std::printf("memory walk=%s files=%llu peak_before_kib=%llu peak_after_kib=%llu\n",
                bare ? "bare" : "library",
                static_cast<unsigned long long>(files), static_cast<unsigned long long>(before >> 10),
                static_cast<unsigned long long>(PeakMemoryBytes() >> 10));
    return 0;
}

// Times three readers of the same list: the library's scan of it, the bare loop with its two
// lookups per entry, and plain line reading without lookups, which shows how much of the time is
// reading alone.
int List(const char* listPath, int repeats) {
    Harness harness;
    if (!harness.ready()) return 2;
    KORM_ScanRequest request = harness.ScanRequest(listPath);
    // Clears the recurse option that ScanRequest sets, which is why this request is not const.
    request.options = 0;
    // The list entries name missing folders: no file, no message, verdict 1.
    const auto library = [&] { return static_cast<uint64_t>(KORM_ScanTarget(&request, 0)); };
    const auto bare = [&] { return BareListWalk(listPath); };
    const auto plain = [&] { return PlainListRead(listPath); };
    library();
    bare();
    plain();
    const Timing libraryTime = Median(library, repeats);
    const Timing bareTime = Median(bare, repeats);
    const Timing plainTime = Median(plain, repeats);
    // The entry count comes from the bare loop, because the library's run returns its verdict and
    // not a count. For the same reason the mismatch test below compares the plain reader with the
    // bare loop.
    const double entries = static_cast<double>(bareTime.work);
    const auto perSecond = [&](const Timing& timing) {
        // 100,000 entries in 50,000,000 ns are 2,000,000 per second.
        return entries * 1e9 / static_cast<double>(timing.nanoseconds);
    };
    std::printf("list entries=%llu library_eps=%.0f bare_eps=%.0f plain_eps=%.0f ratio=%.3f%s\n",
                static_cast<unsigned long long>(bareTime.work), perSecond(libraryTime),
                perSecond(bareTime), perSecond(plainTime),
                static_cast<double>(libraryTime.nanoseconds) / static_cast<double>(bareTime.nanoseconds),
                plainTime.work == bareTime.work ? "" : " MISMATCH");
    return 0;
}

// Reads leading decimal digits; text without any gives 0.
uint64_t Number(const char* text) {
    return std::strtoull(text, nullptr, 10);
}

int Usage() {
    std::fprintf(stderr,
                 "usage: korm_bench_walk make-tree ROOT FILES flat|deep | make-list LIST LINES MISSING_ROOT\n"
                 "       | make-sized ROOT MEGABYTES | walk ROOT REPEATS | memory ROOT | memory-bare ROOT\n"
                 "       | list LIST REPEATS\n");
    return 1;
}

}  // namespace
}  // namespace korm::bench

// Picks the command by its name and exact number of arguments; anything else prints the usage and
// exits with 1. A command that fails exits with 2.
int main(int argc, char** argv) {
    using namespace korm::bench;
    if (argc < 3) return Usage();
    const std::string mode = argv[1];
    if (mode == "make-tree" && argc == 5) {
        // Only the exact word "deep" selects the deep tree; other text gives a flat one.
        const Shape shape = std::strcmp(argv[4], "deep") == 0 ? Shape::Deep : Shape::Flat;
        return MakeTree(argv[2], Number(argv[3]), shape) ? 0 : 2;
    }
    if (mode == "make-list" && argc == 5) return MakeList(argv[2], Number(argv[3]), argv[4]) ? 0 : 2;
    if (mode == "make-sized" && argc == 4) return MakeSizedFiles(argv[2], Number(argv[3])) ? 0 : 2;
    if (mode == "walk" && argc == 4) return Walk(argv[2], static_cast<int>(Number(argv[3])));
    if (mode == "memory" && argc == 3) return Memory(argv[2], false);
    if (mode == "memory-bare" && argc == 3) return Memory(argv[2], true);
    if (mode == "list" && argc == 4) return List(argv[2], static_cast<int>(Number(argv[3])));
    return Usage();
}
