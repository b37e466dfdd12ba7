#include <dirent.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <tuple>

#include "unprivileged.h"
#include "walk_fixture.h"

namespace korm::test {
namespace {

// The longest path a path field holds.
constexpr size_t kMost = KORM_PATH_SIZE - 1;

class PathLimitsTest : public WalkTest {
protected:
    // A directory below the root whose path is exactly length bytes long.
    std::string DirOfLength(size_t length) {
        std::string path = Path();
        while (path.size() < length) {
            const size_t room = length - path.size() - 1;
            path += "/" + std::string(std::min<size_t>(room, 200), 'd');
        }
        EXPECT_EQ(path.size(), length);
        EXPECT_TRUE(MakeDeepFolders(path));
        return path;
    }
};

TEST_F(PathLimitsTest, DirectoryTextThatDoesNotFitWalksNothing) {
    const std::string dir = DirOfLength(kMost);
    File(dir.substr(Path().size() + 1) + "/a");
    const KORM_ScanRequest scan = Scan(dir, KORM_SCAN_RECURSE, "CHECK.CRC");
    EXPECT_EQ(KORM_ScanPath(&scan, 0), KORM_VERDICT_NOT_SCANNED);
    const KORM_SetupRequest setup = Setup(dir, KORM_SETUP_RECURSE);
    EXPECT_EQ(KORM_SetupPath(&setup, 0), 2);
    EXPECT_EQ(Events(), (Strings{"use", "forget", "use", "forget"}));
}

TEST_F(PathLimitsTest, PatternThatDoesNotFitIsAnUnreadableDirectory) {
    for (const size_t length : {kMost - 3, kMost - 1}) {
        engine_.Reset();
        const std::string dir = DirOfLength(length);
        File(dir.substr(Path().size() + 1) + "/a");
        const KORM_ScanRequest scan = Scan(dir, KORM_SCAN_RECURSE, "CHECK.CRC");
        EXPECT_EQ(KORM_ScanPath(&scan, 0), KORM_VERDICT_NOT_SCANNED);
        const std::string text = "~" + dir.substr(Path().size()) + "/";
        EXPECT_EQ(Events(), (Strings{"use", "open " + text, "close " + text, "forget"}));
        ExpectOnlyWholePaths();
    }
}

TEST_F(PathLimitsTest, FileWhosePathDoesNotFitIsPassedOver) {
    const std::string dir = DirOfLength(kMost - 4);  // directory text of kMost - 3 bytes
    const std::string relative = dir.substr(Path().size() + 1);
    File(relative + "/abc");
    File(relative + "/abcd");
    const KORM_ScanRequest scan = Scan(dir, 0, "CHECK.CRC");
    KORM_ScanPath(&scan, 0);
    EXPECT_EQ(Events("kind").size(), 2u);
    ASSERT_EQ(Events("scan").size(), 1u);
    EXPECT_TRUE(Events("scan")[0].ends_with("/abc"));
    EXPECT_EQ(MessagePaths().size(), 1u);
    ExpectOnlyWholePaths();
}

TEST_F(PathLimitsTest, SubdirectoryWhosePathDoesNotFitIsNotWalked) {
    const std::string dir = DirOfLength(kMost - 9);  // directory text of kMost - 8 bytes
    const std::string relative = dir.substr(Path().size() + 1);
    File(relative + "/s12345678/x");  // a folder of kMost + 1 bytes: not walked
    File(relative + "/s1234567/y");   // kMost bytes: walked, but its own text cannot end in a separator
    const KORM_ScanRequest scan = Scan(dir, KORM_SCAN_RECURSE | KORM_SCAN_ALL_KINDS, "CHECK.CRC");
    KORM_ScanPath(&scan, 0);
    EXPECT_EQ(Events("use").size(), 2u);
    EXPECT_EQ(Events("open").size(), 1u);
    EXPECT_TRUE(Events("scan").empty());
    ExpectOnlyWholePaths();
}

TEST_F(PathLimitsTest, UnterminatedRequestFieldsNeverRunPast) {
    File("d/a.exe");
    KORM_ScanRequest scan = Scan(Path("d"));
    std::memset(scan.checksumName, 'N', sizeof scan.checksumName);
    std::memset(scan.kindText, 'K', sizeof scan.kindText);
    KORM_ScanPath(&scan, 0);
    EXPECT_EQ(Events("open"), Strings{"open ~/d/"});
    const FakeCall* open = engine_.Call(1);
    ASSERT_EQ(open->code, uint32_t{KORM_REQ_OPEN_CHECKSUMS});
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(open->bytes) + KORM_PATH_SIZE), std::string(13, 'N'));
    const FakeCall* kind = engine_.Call(2);
    ASSERT_EQ(kind->code, uint32_t{KORM_REQ_FILE_KIND});
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(kind->bytes) + KORM_PATH_SIZE), std::string(127, 'K'));

    engine_.Reset();
    std::memset(scan.path, 'p', sizeof scan.path);
    EXPECT_EQ(KORM_ScanPath(&scan, 0), KORM_VERDICT_NOT_SCANNED);
    EXPECT_EQ(KORM_ScanTarget(&scan, 0), 6);
    KORM_SetupRequest setup = Setup(Path("d"));
    std::memset(setup.path, 'p', sizeof setup.path);
    EXPECT_EQ(KORM_SetupPath(&setup, 0), 2);
    EXPECT_EQ(KORM_SetupTarget(&setup, 0), 2);
    EXPECT_EQ(Events(), (Strings{"use", "forget", "use", "forget"}));
}

// What a walk passes over, as a caller that asks for it hears it: reason,
// the path as far as it fits (the root shown as "~"), the whole length.
struct Skip {
    uint16_t reason;
    std::string path;
    uint32_t length;
    bool operator==(const Skip&) const = default;
    bool operator<(const Skip& other) const {
        return std::tie(path, length, reason) < std::tie(other.path, other.length, other.reason);
    }
};

void PrintTo(const Skip& skip, std::ostream* out) {
    *out << "{" << skip.reason << ", " << skip.path << ", " << skip.length << "}";
}

class SkippedTest : public PathLimitsTest {
protected:
    // In the order of the paths: the search order is the file system's.
    std::vector<Skip> Skips() const {
        std::vector<Skip> skips;
        for (const Message& message : messages_) {
            if (message.wParam != KORM_PROGRESS_SKIPPED) continue;
            EXPECT_NE(std::memchr(message.skipped.path, '\0', KORM_PATH_SIZE), nullptr);
            skips.push_back({message.skipped.reason, Relative(message.skipped.path), message.skipped.length});
        }
        std::sort(skips.begin(), skips.end());
        return skips;
    }

    Skip Expected(uint16_t reason, const std::string& fullPath) const {
        return {reason, Relative(fullPath.substr(0, KORM_PATH_SIZE - 1)), static_cast<uint32_t>(fullPath.size())};
    }

    // A scan and a setup of the tree, with and without the request bit:
    // without it they send only the messages they always sent.
    void ExpectSkips(const std::string& dir, std::vector<Skip> expected) {
        std::sort(expected.begin(), expected.end());
        for (const bool setup : {false, true}) {
            for (const bool asked : {false, true}) {
                SCOPED_TRACE(std::string(setup ? "setup" : "scan") + (asked ? ", asked" : ""));
                messages_.clear();
                const uint32_t bit = asked ? KORM_WALK_REPORT_SKIPPED : 0;
                if (setup) {
                    const KORM_SetupRequest request = Setup(dir, KORM_SETUP_RECURSE | bit);
                    KORM_SetupPath(&request, 0);
                } else {
                    const KORM_ScanRequest request = Scan(dir, KORM_SCAN_RECURSE | bit);
                    KORM_ScanPath(&request, 0);
                }
                EXPECT_EQ(Skips(), asked ? expected : std::vector<Skip>{});
                ExpectOnlyWholePaths();
            }
        }
    }
};

TEST_F(SkippedTest, FilesAndFoldersWhosePathsDoNotFit) {
    const std::string dir = DirOfLength(kMost - 9);  // directory text of kMost - 8 bytes
    const std::string relative = dir.substr(Path().size() + 1);
    File(relative + "/abcdefgh");        // kMost: set up and scanned
    File(relative + "/abcdefghi");       // kMost + 1: passed over
    File(relative + "/s12345678/x");     // a folder of kMost + 1: not walked
    File(relative + "/s1234567/y");      // kMost: no room for its separator
    File(relative + "/s1234/y");         // kMost - 3 and its separator: no room for "*.*"
    File(relative + "/s123/fff");        // everything fits
    ExpectSkips(dir, {
        Expected(KORM_SKIPPED_FILE_LONG, dir + "/abcdefghi"),
        Expected(KORM_SKIPPED_FOLDER_LONG, dir + "/s12345678"),
        Expected(KORM_SKIPPED_FOLDER_LONG, dir + "/s1234567"),
        Expected(KORM_SKIPPED_FOLDER_LONG, dir + "/s1234/"),
    });
    Strings handled;
    for (const Message& message : messages_) {
        if (message.wParam != KORM_PROGRESS_SKIPPED) handled.push_back(Relative(message.path()));
    }
    EXPECT_EQ(Sorted(handled), Sorted({Relative(dir + "/abcdefgh"), Relative(dir + "/s123/fff")}));
}

TEST_F(SkippedTest, RequestPathThatIsNotTerminated) {
    KORM_ScanRequest scan = Scan("", KORM_WALK_REPORT_SKIPPED);
    std::memset(scan.path, 'p', sizeof scan.path);
    EXPECT_EQ(KORM_ScanPath(&scan, 0), KORM_VERDICT_NOT_SCANNED);
    KORM_SetupRequest setup = Setup("", KORM_WALK_REPORT_SKIPPED);
    std::memset(setup.path, 'p', sizeof setup.path);
    EXPECT_EQ(KORM_SetupPath(&setup, 0), 2);
    const Skip cut = {KORM_SKIPPED_FOLDER_LONG, std::string(KORM_PATH_SIZE - 1, 'p'), KORM_PATH_SIZE};
    EXPECT_EQ(Skips(), (std::vector<Skip>{cut, cut}));
}

// A folder that cannot be read, and one that can be listed but not entered
// (r-- without x), were not scanned: never clean nor set up, whether or not
// the caller asked to hear of them. Root reads every folder, so the walks
// also run as an unprivileged user, in a child process whose findings come
// back as its exit status.
TEST_F(SkippedTest, FolderThatCannotBeRead) {
    // Also past what the system's own calls take a path to.
    for (const std::string& top : {std::string("t"), Chain(5000, 'c') + "/t"}) {
        SCOPED_TRACE(top.size());
        File(top + "/a.com");
        File(top + "/locked/hidden.com");
        File(top + "/open/b.com");
        const std::string locked = Path(top + "/locked") + "/";
        const struct {
            const char* what;
            mode_t mode;
        } folders[] = {{"000", 0}, {"r--", 0444}};
        int unprivileged = 0;
        for (const auto& folder : folders) {
            for (const bool root : {true, false}) {
                SCOPED_TRACE(std::string(folder.what) + (root ? " as root" : " unprivileged"));
                ASSERT_TRUE(ChangeMode(Path(top + "/locked"), folder.mode));
                const int failures = testing::InChild(root, Path(), [&] {
                    const bool readable = DeepExists(locked + "hidden.com");
                    if (!root && readable) return 100;  // the user can read it after all
                    int failed = 0;
                    for (const bool asked : {false, true}) {
                        messages_.clear();
                        const uint32_t bit = asked ? KORM_WALK_REPORT_SKIPPED : 0;
                        const KORM_ScanRequest scan = Scan(Path(top), KORM_SCAN_RECURSE | bit);
                        if (KORM_ScanPath(&scan, 0) != (readable ? 1 : KORM_VERDICT_NOT_SCANNED)) ++failed;
                        const KORM_SetupRequest setup = Setup(Path(top + "/locked"), bit);
                        if (KORM_SetupPath(&setup, 0) != (readable ? 1 : 2)) ++failed;
                        const Skip unreadable = {KORM_SKIPPED_UNREADABLE, Relative(locked),
                                                 static_cast<uint32_t>(locked.size())};
                        const std::vector<Skip> twice = {unreadable, unreadable};
                        if (Skips() != (asked && !readable ? twice : std::vector<Skip>{})) ++failed;
                        if (MessagePaths().size() != (readable ? 4u : asked ? 4u : 2u)) ++failed;
                    }
                    return failed;
                });
                ASSERT_TRUE(ChangeMode(Path(top + "/locked"), 0700));
                if (const char* why = testing::WhyNotRun(failures)) GTEST_SKIP() << why;
                if (failures == testing::kNotRoot || failures == 100) continue;
                if (!root) ++unprivileged;
                EXPECT_EQ(failures, 0);
            }
        }
        if (unprivileged == 0) GTEST_SKIP() << "no user here lacks access to a folder without permissions";
    }
}

// A path that names nothing, as a request or as a list entry, was not
// scanned nor set up; a caller that asks hears of it.
TEST_F(SkippedTest, PathThatNamesNothing) {
    File("d/a.com");
    File("list.txt", Path("d") + "\n" + Path("missing") + "\n");
    const std::string missing = Path("missing") + "/";
    const Skip skip = {KORM_SKIPPED_MISSING, Relative(missing), static_cast<uint32_t>(missing.size())};
    for (const bool asked : {false, true}) {
        SCOPED_TRACE(asked ? "asked" : "not asked");
        const uint32_t bit = asked ? KORM_WALK_REPORT_SKIPPED : 0;
        messages_.clear();
        KORM_ScanRequest scan = Scan(Path("missing"), KORM_SCAN_RECURSE | bit);
        EXPECT_EQ(KORM_ScanPath(&scan, 0), KORM_VERDICT_NOT_SCANNED);
        std::memcpy(scan.path, Path("list.txt").c_str(), Path("list.txt").size() + 1);
        EXPECT_EQ(KORM_ScanTarget(&scan, 0), KORM_VERDICT_NOT_SCANNED);
        KORM_SetupRequest setup = Setup(Path("missing"), bit);
        EXPECT_EQ(KORM_SetupPath(&setup, 0), 2);
        std::memcpy(setup.path, Path("list.txt").c_str(), Path("list.txt").size() + 1);
        EXPECT_EQ(KORM_SetupTarget(&setup, 0), 2);
        EXPECT_EQ(Skips(), asked ? std::vector<Skip>(4, skip) : std::vector<Skip>{});
    }
}

}  // namespace
}  // namespace korm::test
