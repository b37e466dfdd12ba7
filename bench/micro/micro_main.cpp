// korm_bench_micro: the library's per-entry and per-file steps beside the
// bare platform calls they make, on the host (Google Benchmark). Inputs are
// made in a temporary folder before the first benchmark and removed after
// the last; every benchmark runs on a warm cache.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "kormw32.h"
#include "platform/platform.h"
#include "walker/dir_entry.h"
#include "walker/target_list.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFolderFiles = 1000;
constexpr int kListLines = 100000;

struct Inputs {
    fs::path root;
    std::string folder;   // kFolderFiles empty files
    std::string pattern;  // folder/*.*
    std::string file;     // one of them, full path
    std::string list;     // kListLines entries
};
Inputs g_inputs;

bool MakeInputs() {
    g_inputs.root = fs::temp_directory_path() / ("korm-bench-micro-" + std::to_string(getpid()));
    const fs::path folder = g_inputs.root / "folder";
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return false;
    for (int i = 0; i < kFolderFiles; ++i) {
        const std::string path = (folder / ("document-" + std::to_string(i) + ".dat")).string();
        std::FILE* const file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) return false;
        std::fclose(file);
    }
    g_inputs.folder = folder.string();
    g_inputs.pattern = g_inputs.folder + "/*.*";
    g_inputs.file = g_inputs.folder + "/document-7.dat";
    g_inputs.list = (g_inputs.root / "targets.lst").string();
    std::FILE* const list = std::fopen(g_inputs.list.c_str(), "wb");
    if (list == nullptr) return false;
    for (int i = 0; i < kListLines; ++i) std::fprintf(list, "%s/missing-%07d\n", g_inputs.root.c_str(), i);
    return std::fclose(list) == 0;
}

// One pass over the folder through the library's directory search.
void BM_Search_Library(benchmark::State& state) {
    int64_t entries = 0;
    for (auto _ : state) {
        korm::walker::DirEntry entry;
        for (int found = korm::walker::FindFirstEntry(g_inputs.pattern.c_str(), entry, korm::walker::kMaskFiles);
             found == korm::walker::kEntryFound; found = korm::walker::FindNextEntry(entry)) {
            benchmark::DoNotOptimize(entry.size());
            ++entries;
        }
    }
    state.SetItemsProcessed(entries);
}
BENCHMARK(BM_Search_Library);

// The same pass with the bare platform calls: find, and the time conversion
// the library makes for every entry.
void BM_Search_Bare(benchmark::State& state) {
    int64_t entries = 0;
    for (auto _ : state) {
        korm::platform::FoundEntry found;
        const korm::platform::SearchHandle search = korm::platform::BeginFind(g_inputs.pattern.c_str(), found);
        for (bool more = search != nullptr; more; more = korm::platform::ContinueFind(search, found)) {
            korm::platform::FileTime local{};
            uint16_t date = 0;
            uint16_t time = 0;
            korm::platform::ToLocalFileTime(found.lastWrite, local);
            korm::platform::ToDosDateTime(local, date, time);
            benchmark::DoNotOptimize(date + time);
            ++entries;
        }
        korm::platform::EndFind(search);
    }
    state.SetItemsProcessed(entries);
}
BENCHMARK(BM_Search_Bare);

// KORM_ScanFile with the null engine: block built, path made short, copied back.
void BM_ScanFile_Library(benchmark::State& state) {
    KORM_ScanFileRecord record{};
    std::snprintf(record.file.path, sizeof record.file.path, "%s", g_inputs.file.c_str());
    KORM_ScanReport report;
    for (auto _ : state) benchmark::DoNotOptimize(KORM_ScanFile(&record, &report));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScanFile_Library);

void BM_ScanFile_Bare(benchmark::State& state) {
    char shortPath[KORM_PATH_SIZE];
    for (auto _ : state) {
        benchmark::DoNotOptimize(korm::platform::ShortPathName(g_inputs.file.c_str(), shortPath, sizeof shortPath));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScanFile_Bare);

// KORM_IsExecFile with a bare name, as the walks call it.
void BM_IsExecFile_Library(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(KORM_IsExecFile("document-7.dat", ""));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IsExecFile_Library);

void BM_IsExecFile_Bare(benchmark::State& state) {
    char shortPath[KORM_PATH_SIZE];
    for (auto _ : state) {
        benchmark::DoNotOptimize(korm::platform::ShortPathName("document-7.dat", shortPath, sizeof shortPath));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IsExecFile_Bare);

// The target list reader over the whole list, against the C library's line
// reading with the same 512-byte buffer and with its own default buffer.
void BM_ListRead_Library(benchmark::State& state) {
    int64_t entries = 0;
    for (auto _ : state) {
        korm::walker::TargetList list(g_inputs.list.c_str());
        korm::walker::PathField entry;
        while (list.Next(entry)) ++entries;
    }
    state.SetItemsProcessed(entries);
}
BENCHMARK(BM_ListRead_Library)->Unit(benchmark::kMillisecond);

void PlainRead(benchmark::State& state, bool smallBuffer) {
    int64_t lines = 0;
    for (auto _ : state) {
        std::FILE* const file = std::fopen(g_inputs.list.c_str(), "r");
        char buffer[512];
        if (smallBuffer) std::setvbuf(file, buffer, _IOFBF, sizeof buffer);
        char line[KORM_PATH_SIZE];
        while (std::fgets(line, sizeof line, file) != nullptr) ++lines;
        std::fclose(file);
    }
    state.SetItemsProcessed(lines);
}

void BM_ListRead_Plain512(benchmark::State& state) {
    PlainRead(state, true);
}
BENCHMARK(BM_ListRead_Plain512)->Unit(benchmark::kMillisecond);

void BM_ListRead_PlainDefault(benchmark::State& state) {
    PlainRead(state, false);
}
BENCHMARK(BM_ListRead_PlainDefault)->Unit(benchmark::kMillisecond);

int g_module = 0;

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!MakeInputs()) {
        std::fprintf(stderr, "korm_bench_micro: cannot make the inputs\n");
        return 2;
    }
    // The null engine beside this program.
    if (KORM_HostEntry(&g_module, 1, nullptr) != 1) {
        std::fprintf(stderr, "korm_bench_micro: the engine module did not load\n");
        return 2;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    KORM_HostEntry(&g_module, 0, nullptr);
    std::error_code error;
    fs::remove_all(g_inputs.root, error);
    return 0;
}
