// Patterns that leave paths out of every walk: what they leave out never
// reaches the engine, a folder left out is never listed, and only a caller
// that asks hears of either.
#include "walk_fixture.h"

namespace korm::test {
namespace {

class WalkFiltersTest : public WalkTest {
protected:
    void TearDown() override {
        EXPECT_EQ(KORM_SetWalkFilters(nullptr, 0), 0u);
        WalkTest::TearDown();
    }

    Strings SkippedRecords() const {
        Strings records;
        for (const Message& message : messages_) {
            if (message.wParam == KORM_PROGRESS_SKIPPED) {
                records.push_back(std::to_string(message.skipped.reason) + " " + Relative(message.skipped.path));
            }
        }
        return Sorted(records);
    }
};

TEST_F(WalkFiltersTest, WhatIsLeftOutNeverReachesTheEngine) {
    File("d/keep.exe");
    File("d/disk.iso");
    File("d/cache/a.exe");
    File("d/sub/cache/b.exe");
    File("d/sub/c.exe");
    const KORM_WalkFilter filters[] = {{KORM_FILTER_EXCLUDE_FOLDER, "/cache$"}, {KORM_FILTER_EXCLUDE_FILE, "\\.iso$"}};
    ASSERT_EQ(KORM_SetWalkFilters(filters, 2), 0u);

    for (const uint32_t report : {0u, static_cast<uint32_t>(KORM_WALK_REPORT_SKIPPED)}) {
        engine_.Reset();
        engine_.SetResult(KORM_REQ_FILE_KIND, 1);
        messages_.clear();
        const KORM_ScanRequest scan = Scan(Path("d"), KORM_SCAN_RECURSE | report, "C.CRC");
        EXPECT_EQ(KORM_ScanPath(&scan, 0), 1);
        EXPECT_EQ(Sorted(Events("scan")), (Strings{"scan ~/d/keep.exe", "scan ~/d/sub/c.exe"}));
        EXPECT_EQ(Events("kind").size(), 2u);
        EXPECT_EQ(Sorted(Events("open")), (Strings{"open ~/d/", "open ~/d/sub/"}));  // never listed
        EXPECT_EQ(SkippedRecords(), report == 0 ? Strings{}
                                                : (Strings{"10 ~/d/disk.iso", "11 ~/d/cache", "11 ~/d/sub/cache"}));
    }

    const KORM_SetupRequest setup = Setup(Path("d"), KORM_SETUP_RECURSE);
    EXPECT_EQ(KORM_SetupPath(&setup, 0), 1);
    EXPECT_EQ(Sorted(Events("setup")), (Strings{"setup ~/d/keep.exe", "setup ~/d/sub/c.exe"}));

    // A path given is walked whatever the patterns say; a file it names is filtered.
    engine_.Reset();
    const KORM_ScanRequest given = Scan(Path("d/cache"), KORM_SCAN_RECURSE);
    EXPECT_EQ(KORM_ScanPath(&given, 0), 1);
    EXPECT_EQ(Events("scan"), Strings{"scan ~/d/cache/a.exe"});
}

// A path that names files scans them flat: when it names no file, or the
// patterns leave out every file it names, nothing named was scanned and the
// verdict says so. A folder given is walked, and one whose files are all
// left out reads like an empty folder.
TEST_F(WalkFiltersTest, APathWhoseEveryFileIsLeftOutIsNotScanned) {
    File("d/disk.iso");
    File("d/notes.txt");
    File("d/.hidden/a.exe");
    File("d/plain/b.exe");
    File("isos/c.iso");
    Dir("empty");
    const KORM_WalkFilter filters[] = {{KORM_FILTER_EXCLUDE_FILE, "\\.iso$"}};
    ASSERT_EQ(KORM_SetWalkFilters(filters, 1), 0u);
    const struct {
        const char* path;
        uint16_t verdict;
        Strings skipped;
    } cases[] = {
        {"d/disk.iso", KORM_VERDICT_NOT_SCANNED, {"10 ~/d/disk.iso"}},
        {"d/*.iso", KORM_VERDICT_NOT_SCANNED, {"10 ~/d/disk.iso"}},
        {"d/.h*", KORM_VERDICT_NOT_SCANNED, {"5 ~/d/.h*"}},  // a hidden folder only: no file
        {"d/pl*", KORM_VERDICT_NOT_SCANNED, {"5 ~/d/pl*/"}},
        {"d/*.*", 1, {"10 ~/d/disk.iso"}},  // notes.txt was named: passed over for its kind
        {"d/notes.txt", 1, {}},
        {"isos", 1, {"10 ~/isos/c.iso"}},
        {"empty", 1, {}},
    };
    for (const auto& c : cases) {
        engine_.Reset();
        engine_.SetResult(KORM_REQ_FILE_KIND, KORM_KIND_OTHER);
        messages_.clear();
        const KORM_ScanRequest scan = Scan(Path(c.path), uint32_t{KORM_SCAN_RECURSE} | KORM_WALK_REPORT_SKIPPED);
        EXPECT_EQ(KORM_ScanPath(&scan, 0), c.verdict) << c.path;
        EXPECT_TRUE(Events("scan").empty()) << c.path;
        EXPECT_EQ(SkippedRecords(), c.skipped) << c.path;
    }

    // A target list's entry is a path like any other.
    File("list.txt", Path("d/disk.iso") + "\n");
    const KORM_ScanRequest list = Scan(Path("list.txt"));
    EXPECT_EQ(KORM_ScanTarget(&list, 0), KORM_VERDICT_NOT_SCANNED);
}

TEST_F(WalkFiltersTest, IncludesKeepOnlyWhatTheyMatch) {
    File("d/a.com");
    File("d/b.txt");
    File("d/src/c.com");
    File("d/tmp/d.com");
    const KORM_WalkFilter filters[] = {{KORM_FILTER_INCLUDE_FILE, "\\.com$"}, {KORM_FILTER_INCLUDE_FOLDER, "/src$"}};
    ASSERT_EQ(KORM_SetWalkFilters(filters, 2), 0u);
    const KORM_ScanRequest scan = Scan(Path("d"), KORM_SCAN_RECURSE);
    EXPECT_EQ(KORM_ScanPath(&scan, 0), 1);
    EXPECT_EQ(Sorted(Events("scan")), (Strings{"scan ~/d/a.com", "scan ~/d/src/c.com"}));
    EXPECT_EQ(KORM_WalkLeavesOut(Path("d/tmp").c_str(), 1), 1u);
    EXPECT_EQ(KORM_WalkLeavesOut(Path("d/src").c_str(), 1), 0u);
    EXPECT_EQ(KORM_WalkLeavesOut(Path("d/b.txt").c_str(), 0), 1u);
    EXPECT_EQ(KORM_WalkLeavesOut(nullptr, 0), 0u);
}

// A set that cannot be made changes nothing: the index of the first bad
// filter comes back and the filters before stay in force.
TEST_F(WalkFiltersTest, ABadSetChangesNothing) {
    const KORM_WalkFilter kept[] = {{KORM_FILTER_EXCLUDE_FILE, "x$"}};
    ASSERT_EQ(KORM_SetWalkFilters(kept, 1), 0u);
    const struct {
        std::vector<KORM_WalkFilter> filters;
        uint32_t result;
    } cases[] = {
        {{{KORM_FILTER_EXCLUDE_FILE, "a"}, {KORM_FILTER_EXCLUDE_FILE, "(b"}}, 2},
        {{{KORM_FILTER_EXCLUDE_FILE, "[z-a]"}}, 1},
        {{{KORM_FILTER_EXCLUDE_FILE, "a"}, {0, "b"}}, 2},
        {{{KORM_FILTER_INCLUDE_FOLDER + 1, "b"}}, 1},
        {{{KORM_FILTER_EXCLUDE_FOLDER, nullptr}}, 1},
        {{{KORM_FILTER_EXCLUDE_FILE, "(a{1000}){1000}"}}, 1},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(KORM_SetWalkFilters(each.filters.data(), static_cast<uint32_t>(each.filters.size())), each.result);
        EXPECT_EQ(KORM_WalkLeavesOut("/t/x", 0), 1u);
        EXPECT_EQ(KORM_WalkLeavesOut("/t/a", 0), 0u);
    }
    EXPECT_EQ(KORM_SetWalkFilters(nullptr, 1), 1u);
    EXPECT_EQ(KORM_SetWalkFilters(nullptr, 0), 0u);
    EXPECT_EQ(KORM_WalkLeavesOut("/t/x", 0), 0u);
}

}  // namespace
}  // namespace korm::test
