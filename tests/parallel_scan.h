// What the tests of kormscan -j share on both builds: a tree of folders of
// uneven depth, and kormscan's report taken apart for comparisons that do
// not depend on the order in which batches side by side finish.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace korm::test {

inline std::vector<std::string> SortedLines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The summary: from its engine line on.
inline std::string SummaryOf(const std::string& out) {
    static const char kHead[] = "engine: ";
    if (out.compare(0, sizeof kHead - 1, kHead) == 0) return out;
    const std::size_t at = out.find(std::string("\n") + kHead);
    return at == std::string::npos ? std::string() : out.substr(at + 1);
}

// A few wide levels at the top, then narrower ones. Returns the files made.
struct UnevenShape {
    unsigned topFiles;      // at most, in the top folder
    unsigned files;         // at most, in every other folder
    int wideDepth;          // above it, 3 + wideExtra subfolders at most
    unsigned wideExtra;
    int lastDepth;          // below it, no subfolders
    int infectedEvery;      // every so many files holds a finding
};

template <class AddFolder, class AddFile>
int MakeUnevenTree(const std::string& top, char separator, const UnevenShape& shape, AddFolder addFolder,
                   AddFile addFile) {
    unsigned seed = 19;
    const auto next = [&seed](unsigned below) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % below;
    };
    int files = 0;
    std::vector<std::pair<std::string, int>> folders{{top, 0}};
    while (!folders.empty()) {
        const auto [folder, depth] = folders.back();
        folders.pop_back();
        addFolder(folder);
        const unsigned count = 1 + next(depth == 0 ? shape.topFiles : shape.files);
        for (unsigned i = 0; i < count; ++i, ++files) {
            const std::string name = folder + separator + "f" + std::to_string(i) + (i % 3 == 0 ? ".com" : ".txt");
            addFile(name, files % shape.infectedEvery == 0, files);
        }
        const unsigned subfolders = depth < shape.wideDepth   ? 3 + next(shape.wideExtra + 1)
                                    : depth < shape.lastDepth ? next(3)
                                                              : 0;
        for (unsigned i = 0; i < subfolders; ++i) {
            folders.push_back({folder + separator + "d" + std::to_string(i), depth + 1});
        }
    }
    return files;
}

// One batch against several on the same arguments: the same sorted lines
// and messages, the same summary and the same exit status.
template <class Scan>
void ExpectSameReport(Scan scan, const std::string& jobs, const std::vector<std::string>& args) {
    std::vector<std::string> one{"-j", "1"}, several{"--jobs", jobs};
    one.insert(one.end(), args.begin(), args.end());
    several.insert(several.end(), args.begin(), args.end());
    const auto serial = scan(one);
    const auto parallel = scan(several);
    const std::string what = ::testing::PrintToString(args);
    EXPECT_EQ(SortedLines(parallel.out), SortedLines(serial.out)) << what;
    EXPECT_EQ(SortedLines(parallel.err), SortedLines(serial.err)) << what;
    EXPECT_EQ(SummaryOf(parallel.out), SummaryOf(serial.out)) << what;
    EXPECT_EQ(parallel.status, serial.status) << what << serial.err;
}

}  // namespace korm::test
