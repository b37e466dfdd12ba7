#include <fcntl.h>
#include <unistd.h>

#include "walk_fixture.h"

namespace korm::test {
namespace {

class TargetBatchTest : public WalkTest {
protected:
    // One directory per result, each holding one file with that result, and
    // a list naming them in order.
    std::string ListOf(const std::vector<uint32_t>& results, uint32_t code) {
        std::string list;
        for (size_t i = 0; i < results.size(); ++i) {
            const std::string name = "f" + std::to_string(i) + ".exe";
            File("e" + std::to_string(i) + "/" + name);
            engine_.SetNameResult(code, name.c_str(), results[i]);
            list += Path("e" + std::to_string(i)) + "\r\n";
        }
        File("list.txt", list);
        return Path("list.txt");
    }
};

TEST_F(TargetBatchTest, ScanFoldsTheEntriesVerdicts) {
    const struct {
        std::vector<uint32_t> results;
        uint16_t verdict;
    } cases[] = {{{5, 3, 4}, 3}, {{2, 6}, 6}, {{6, 2}, 6}, {{1, 1}, 1}, {{4}, 4},
                 // A list that names nothing scanned nothing: never clean.
                 {{}, KORM_VERDICT_NOT_SCANNED}};
    for (const auto& c : cases) {
        RemoveDeepTree(root_);
        fs::create_directories(root_);
        engine_.Reset();
        engine_.SetResult(KORM_REQ_FILE_KIND, 1);
        const KORM_ScanRequest request = Scan(ListOf(c.results, KORM_REQ_SCAN_FILE));
        EXPECT_EQ(KORM_ScanTarget(&request, 0), c.verdict);
        EXPECT_EQ(Events("scan").size(), c.results.size());
    }
}

TEST_F(TargetBatchTest, EveryEntryGetsTheCallersFields) {
    File("a/x.exe");
    File("b/y.exe");
    File("b/s/z.exe");
    File("list.txt", Path("a") + "\n" + Path("b"));
    engine_.SetNameResult(KORM_REQ_SCAN_FILE, "x.exe", 3);
    const KORM_ScanRequest request = Scan(Path("list.txt"), KORM_SCAN_RECURSE, "CHECK.CRC", "TEXT");
    EXPECT_EQ(KORM_ScanTarget(&request, 0), 3);
    EXPECT_EQ(Events("open"), (Strings{"open ~/a/", "open ~/b/", "open ~/b/s/"}));
    ASSERT_EQ(messages_.size(), 3u);
    EXPECT_EQ(+messages_[0].scan.file.count2to4, 1u);
    EXPECT_EQ(+messages_[1].scan.file.count2to4, 0u);  // counters restart per entry
    for (uint32_t i = 0; i < engine_.CallCount(); ++i) {
        const FakeCall* call = engine_.Call(i);
        if (call->code == KORM_REQ_FILE_KIND) {
            EXPECT_STREQ(reinterpret_cast<const char*>(call->bytes) + KORM_PATH_SIZE, "TEXT");
        }
    }
}

TEST_F(TargetBatchTest, ListThatCannotBeOpenedSendsNothing) {
    for (const std::string& list : {Path("missing.txt"), Path()}) {
        const KORM_ScanRequest scan = Scan(list);
        EXPECT_EQ(KORM_ScanTarget(&scan, 0), 6) << list;
        const KORM_SetupRequest setup = Setup(list);
        EXPECT_EQ(KORM_SetupTarget(&setup, 0), 2) << list;
    }
    EXPECT_EQ(engine_.CallCount(), 0u);
    EXPECT_TRUE(messages_.empty());
}

TEST_F(TargetBatchTest, EmptyLineWalksTheCurrentDirectoryOnce) {
    File("d/a.exe");
    File("list.txt", "\r\n");
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir(Path("d").c_str()), 0);
    const KORM_ScanRequest scan = Scan(Path("list.txt"), 0, "CHECK.CRC");
    const uint16_t scanned = KORM_ScanTarget(&scan, 0);
    const KORM_SetupRequest setup = Setup(Path("list.txt"));
    const uint16_t setUp = KORM_SetupTarget(&setup, 0);
    ASSERT_EQ(::chdir(previous), 0);
    EXPECT_EQ(scanned, 1);
    EXPECT_EQ(setUp, 1);
    EXPECT_EQ(Events("scan"), Strings{"scan a.exe"});
    EXPECT_EQ(Events("setup"), Strings{"setup a.exe"});
    EXPECT_EQ(Events("open"), (Strings{"open ", "open "}));
}

TEST_F(TargetBatchTest, AbortDuringTheFirstEntryEndsTheList) {
    File("a/x.exe");
    File("b/y.exe");
    File("list.txt", Path("a") + "\n" + Path("b") + "\n");
    engine_.SetResult(KORM_REQ_SCAN_FILE, 5);
    onMessage_ = [](const Message&) { KORM_AbortScan(); };
    const KORM_ScanRequest request = Scan(Path("list.txt"));
    EXPECT_EQ(KORM_ScanTarget(&request, 0), 5);
    EXPECT_EQ(Events("scan"), Strings{"scan ~/a/x.exe"});
}

TEST_F(TargetBatchTest, AbortBeforeTheCallHasNoEffect) {
    File("a/x.exe");
    File("list.txt", Path("a"));
    KORM_AbortSetup();
    const KORM_ScanRequest request = Scan(Path("list.txt"));
    KORM_ScanTarget(&request, 0);
    EXPECT_EQ(Events("scan").size(), 1u);
}

TEST_F(TargetBatchTest, SetupFoldsOneAndTwo) {
    const struct {
        std::vector<uint32_t> results;
        uint16_t verdict;
    } cases[] = {{{1, 2, 1}, 2}, {{1, 1}, 1}, {{}, 2}, {{3}, 1}};
    for (const auto& c : cases) {
        fs::remove_all(root_);
        fs::create_directories(root_);
        engine_.Reset();
        engine_.SetResult(KORM_REQ_FILE_KIND, 1);
        const KORM_SetupRequest request = Setup(ListOf(c.results, KORM_REQ_SETUP_FILE));
        EXPECT_EQ(KORM_SetupTarget(&request, 0), c.verdict);
        EXPECT_EQ(Events("setup").size(), c.results.size());
    }
}

TEST_F(TargetBatchTest, SetupWithoutChecksumNameIsRefusedPerEntry) {
    File("a/x.exe");
    File("list.txt", Path("a"));
    const KORM_SetupRequest request = Setup(Path("list.txt"), 0, "");
    EXPECT_EQ(KORM_SetupTarget(&request, 0), 2);
    EXPECT_TRUE(Events("setup").empty());
    EXPECT_TRUE(messages_.empty());
}

TEST_F(TargetBatchTest, AbortScanStopsAListSetup) {
    File("a/x.exe");
    File("a/y.exe");
    File("b/z.exe");
    File("list.txt", Path("a") + "\n" + Path("b") + "\n");
    onMessage_ = [](const Message&) { KORM_AbortScan(); };
    const KORM_SetupRequest request = Setup(Path("list.txt"));
    EXPECT_EQ(KORM_SetupTarget(&request, 0), 1);
    EXPECT_EQ(Events("setup").size(), 1u);
}

// A line too long for an entry is one entry that is not walked: neither
// its head nor its tail (here a folder that exists) is taken for a path.
// A line that fills an entry exactly is followed by no empty entry, which
// would walk the current folder.
TEST_F(TargetBatchTest, LinesThatDoNotFitAnEntryAreNotWalked) {
    File("d/tail/t.exe");
    File("d/cwd.exe");
    constexpr size_t kLine = KORM_PATH_SIZE + 40;
    const std::string head(kLine - 4, 'h');  // the tail "tail" begins past the entry
    const std::string fits = Path("d/") + Chain(KORM_PATH_SIZE - 1 - Path("d/").size(), 'f');
    File(fits.substr(Path().size() + 1));
    File("long.txt", head + "tail\n");
    File("list.txt", head + "tail\n" + fits + "\n");
    const InDirectory inside(Path("d"));
    for (const bool setup : {false, true}) {
        SCOPED_TRACE(setup ? "setup" : "scan");
        engine_.Reset();
        engine_.SetResult(KORM_REQ_FILE_KIND, 1);
        messages_.clear();
        if (setup) {
            const KORM_SetupRequest request = Setup(Path("long.txt"), KORM_WALK_REPORT_SKIPPED);
            EXPECT_EQ(KORM_SetupTarget(&request, 0), 2);
            EXPECT_EQ(engine_.CallCount(), 0u);
            ASSERT_EQ(messages_.size(), 1u);
        } else {
            const KORM_ScanRequest request = Scan(Path("list.txt"), KORM_WALK_REPORT_SKIPPED);
            EXPECT_EQ(KORM_ScanTarget(&request, 0), KORM_VERDICT_NOT_SCANNED);
            EXPECT_EQ(Events("scan"), Strings{"scan " + Relative(fits)});
            ASSERT_EQ(messages_.size(), 2u);
        }
        const KORM_SkippedRecord& skipped = messages_[0].skipped;
        EXPECT_EQ(messages_[0].wParam, uintptr_t{KORM_PROGRESS_SKIPPED});
        EXPECT_EQ(skipped.reason, KORM_SKIPPED_ENTRY_LONG);
        EXPECT_EQ(skipped.length, kLine);
        EXPECT_EQ(std::string(skipped.path), head.substr(0, KORM_PATH_SIZE - 1));
    }
}

// A list is scanned as far as it could be read: a read that fails part way
// leaves the rest unscanned, and an empty list scans nothing.
TEST_F(TargetBatchTest, ListReadInPartOrNamingNothingIsNotClean) {
    File("a/x.exe");
    File("b/y.exe");
    Dir("none");
    // The first buffer ends inside the padding, a folder without files.
    std::string list = Path("a") + "\n";
    while (list.size() < 600) list += Path("none") + "\n";
    list += Path("b") + "\n";
    File("list.txt", list);
    File("empty.txt", "");
    // While the first entry is scanned, the list's descriptor is made a
    // folder's: its next read fails, as a disk's would.
    const int folder = ::open(Path("b").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    bool swapped = false;
    onMessage_ = [&](const Message& message) {
        if (message.wParam != KORM_PROGRESS_SCAN || swapped) return;
        for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            if (fs::read_symlink(fd.path(), error) != fs::path(Path("list.txt"))) continue;
            swapped = ::dup2(folder, std::stoi(fd.path().filename().string())) >= 0;
        }
    };
    const KORM_ScanRequest request = Scan(Path("list.txt"), KORM_WALK_REPORT_SKIPPED);
    EXPECT_EQ(KORM_ScanTarget(&request, 0), KORM_VERDICT_NOT_SCANNED);
    ::close(folder);
    ASSERT_TRUE(swapped);
    EXPECT_EQ(Events("scan"), Strings{"scan ~/a/x.exe"});
    ASSERT_EQ(messages_.size(), 2u);
    EXPECT_EQ(messages_[1].skipped.reason, KORM_SKIPPED_LIST_UNREAD);
    EXPECT_EQ(Relative(messages_[1].skipped.path), "~/list.txt");

    onMessage_ = nullptr;
    messages_.clear();
    for (const char* empty : {"", "\x1A\n"}) {
        File("empty.txt", empty);
        const KORM_ScanRequest scan = Scan(Path("empty.txt"), KORM_WALK_REPORT_SKIPPED);
        EXPECT_EQ(KORM_ScanTarget(&scan, 0), KORM_VERDICT_NOT_SCANNED);
        const KORM_SetupRequest setup = Setup(Path("empty.txt"), KORM_WALK_REPORT_SKIPPED);
        EXPECT_EQ(KORM_SetupTarget(&setup, 0), 2);
    }
    ASSERT_EQ(messages_.size(), 4u);
    for (const Message& message : messages_) {
        EXPECT_EQ(message.skipped.reason, KORM_SKIPPED_LIST_EMPTY);
        EXPECT_EQ(Relative(message.skipped.path), "~/empty.txt");
    }
}

}  // namespace
}  // namespace korm::test
