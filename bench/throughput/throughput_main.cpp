// korm_bench_throughput ROOT REPEATS [SIGNATURES]: the engine module beside
// this program (the demo engine) scanning and setting up every file of ROOT
// through the library, on a warm cache, with the built-in signatures or
// those of the signature file SIGNATURES too; prints MB/s of file content.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_platform.h"
#include "kormw32.h"

namespace korm::bench {
namespace {

// Adds up the sizes of the files directly in root; subfolders are passed over, not entered, and a
// root that cannot be searched gives 0 bytes and 0 files. main divides this total by the measured
// times, so it has to cover the same files that the scan and the setup read.
uint64_t FolderBytes(const char* root, uint64_t& files) {
    char pattern[KORM_PATH_SIZE];
    std::snprintf(pattern, sizeof pattern, "%s%c*.*", root, kSeparator);
    BareEntry entry;
    uint64_t bytes = 0;
    files = 0;
    const BareSearch search = BareFindFirst(pattern, entry);
    for (bool found = search != nullptr; found; found = BareFindNext(search, entry)) {
        if ((entry.attributes & kDirectoryBit) != 0) continue;
        bytes += entry.size;
        ++files;
    }
    BareFindClose(search);
    return bytes;
}

// Calls run once untimed and then repeats times, so repeats + 1 times in all; main relies on that
// count when it averages the messages. Returns the middle of the sorted times, the upper one when
// their number is even: 10, 20, 30, 40 gives index 2, so 30. repeats must be at least 1.
template <class Run>
uint64_t MedianNanoseconds(Run run, int repeats) {
    run();  // warm the cache
    std::vector<uint64_t> times;
    for (int i = 0; i < repeats; ++i) {
        const uint64_t start = NowNanoseconds();
        run();
        times.push_back(NowNanoseconds() - start);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace
}  // namespace korm::bench

int main(int argc, char** argv) {
    using namespace korm::bench;
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: korm_bench_throughput ROOT REPEATS [SIGNATURES]\n");
        return 1;
    }
    // atoi gives 0 for text that is not a number; the floor of 1 keeps the median from indexing an
    // empty vector.
    const int repeats = std::max(1, std::atoi(argv[2]));
    if (!AttachLibrary()) return 2;
    KORM_OpenParams params{};
    if (argc == 4) std::snprintf(params.path, sizeof params.path, "%s", argv[3]);
    if (KORM_OpenLib(&params) != 1) {
        std::fprintf(stderr, "korm_bench_throughput: the engine refused the signatures\n");
        return 2;
    }
    uint64_t messages = 0;
    const uint32_t window = CreateCountingWindow(&messages);

    KORM_ScanRequest scan{};
    std::snprintf(scan.path, sizeof scan.path, "%s", argv[1]);
    scan.options = KORM_SCAN_ALL_KINDS;
    scan.window = window;
    KORM_SetupRequest setup{};
    std::snprintf(setup.path, sizeof setup.path, "%s", argv[1]);
    std::snprintf(setup.checksumName, sizeof setup.checksumName, "CHECKSUM.CRC");
    setup.window = window;

    uint64_t files = 0;
    const uint64_t bytes = FolderBytes(argv[1], files);
    uint16_t scanVerdict = 0;
    uint16_t setupVerdict = 0;
    messages = 0;
    const uint64_t scanNs = MedianNanoseconds([&] { scanVerdict = KORM_ScanPath(&scan, 0); }, repeats);
    // The counter includes the untimed run, hence repeats + 1: with one message per file, 5
    // repeats over 100 files give 600 messages, and 600 / 6 is 100. This has to be read before the
    // setup runs, which report to the same window.
    const uint64_t scanned = messages / static_cast<uint64_t>(repeats + 1);
    const uint64_t setupNs = MedianNanoseconds([&] { setupVerdict = KORM_SetupPath(&setup, 0); }, repeats);
    // A megabyte is 10^6 bytes here: 50,000,000 bytes in 250,000,000 ns are 50 / 0.25 = 200.0
    // MB/s.
    const auto megabytesPerSecond = [&](uint64_t nanoseconds) {
        return static_cast<double>(bytes) / 1e6 / (static_cast<double>(nanoseconds) / 1e9);
    };
    std::printf("throughput files=%llu bytes=%llu scanned=%llu scan_verdict=%u setup_verdict=%u "
                "scan_mbs=%.1f setup_mbs=%.1f\n",
                static_cast<unsigned long long>(files), static_cast<unsigned long long>(bytes),
                static_cast<unsigned long long>(scanned), scanVerdict, setupVerdict,
                megabytesPerSecond(scanNs), megabytesPerSecond(setupNs));
    DestroyCountingWindow(window);
    KORM_CloseLib();
    DetachLibrary();
    return 0;
}
