// Walks of trees nobody made for them: folder names that look like
// patterns, hidden folders below such names, link loops, links out of the
// tree, things that are not files, and file systems that show the kernel's
// state.
#include <sys/stat.h>
#include <sys/xattr.h>

#include "platform/host/host_testing.h"
#include "temp_tree.h"
#include "walk_fixture.h"

namespace korm::test {
namespace {

class WalkEdgesTest : public WalkTest {
protected:
    void TearDown() override {
        EXPECT_EQ(platform::host::OpenSearchCount(), 0);
        WalkTest::TearDown();
    }

    void Link(const std::string& target, const std::string& relative) {
        fs::create_directory_symlink(target, Path(relative));
    }

    // The files a scan and a setup of the path hand to the engine, sorted,
    // "~" the root; the verdicts must be clean.
    Strings Scanned(const std::string& relative, uint32_t options = KORM_SCAN_RECURSE) {
        engine_.Reset();
        engine_.SetResult(KORM_REQ_FILE_KIND, 1);
        const KORM_ScanRequest request = Scan(Path(relative), options);
        EXPECT_EQ(KORM_ScanPath(&request, 0), 1);
        EXPECT_EQ(Events("use").size(), Events("forget").size());
        return Sorted(Events("scan"));
    }
    Strings SetUpFiles(const std::string& relative, uint32_t options = KORM_SETUP_RECURSE) {
        engine_.Reset();
        engine_.SetResult(KORM_REQ_FILE_KIND, 1);
        const KORM_SetupRequest request = Setup(Path(relative), options);
        EXPECT_EQ(KORM_SetupPath(&request, 0), 1);
        Strings files;
        for (const std::string& event : Sorted(Events("setup"))) files.push_back("scan" + event.substr(5));
        return files;
    }

    // Scan and setup of the same tree must hand over the same files.
    void ExpectWalked(const std::string& relative, const Strings& files, uint32_t extra = 0) {
        EXPECT_EQ(Scanned(relative, KORM_SCAN_RECURSE | extra), files);
        EXPECT_EQ(SetUpFiles(relative, KORM_SETUP_RECURSE | extra), files);
    }
};

// A subfolder found by the walk is a directory, whatever its name: "a?.exe"
// beside "ab.exe" and "x*" beside "xy.exe" are walked, and each sibling is
// scanned once.
TEST_F(WalkEdgesTest, FoldersNamedLikePatternsAreWalkedAsFolders) {
    File("t/ab.exe");
    File("t/a?.exe/in1.exe");
    File("t/xy.exe");
    File("t/x*/in2.exe");
    File("t/x*/deeper/in3.exe");
    ExpectWalked("t", {"scan ~/t/a?.exe/in1.exe", "scan ~/t/ab.exe", "scan ~/t/x*/deeper/in3.exe",
                       "scan ~/t/x*/in2.exe", "scan ~/t/xy.exe"});
}

// Only the last part of a path can be a pattern: a hidden or a system folder
// named below a folder whose name holds '?' is walked as a folder, and so
// are such folders that a descent finds there.
TEST_F(WalkEdgesTest, HiddenAndSystemFoldersBelowAWildcardName) {
    File("q?/.hidden/h.exe");
    File("q?/top/.deep/d.exe");
    File("q?/sys/s.exe");
    EXPECT_EQ(Scanned("q?/.hidden", 0), Strings{"scan ~/q?/.hidden/h.exe"});
    EXPECT_EQ(Scanned("q?/top"), Strings{"scan ~/q?/top/.deep/d.exe"});
    // The system bit as Wine and Samba keep it, where the file system keeps it.
    if (::setxattr(Path("q?/sys").c_str(), "user.DOSATTRIB", "0x4", 3, 0) != 0) {
        GTEST_SKIP() << "no user attributes here";
    }
    EXPECT_EQ(Scanned("q?/sys", 0), Strings{"scan ~/q?/sys/s.exe"});
}

// Two links to "." and a link two levels up name folders the walk is
// already in: the walk ends, and each real file goes to the engine once.
TEST_F(WalkEdgesTest, LinkLoopsEndWithEveryFileOnce) {
    File("a/f1.exe");
    File("a/b/f2.exe");
    File("a/b/c/f3.exe");
    Link(".", "a/here");
    Link(".", "a/again");
    Link("../..", "a/b/c/up");
    const Strings files = {"scan ~/a/b/c/f3.exe", "scan ~/a/b/f2.exe", "scan ~/a/f1.exe"};
    ExpectWalked("a", files);
    ExpectWalked("a", files, KORM_WALK_NO_LINKS);
    // Entered through a link, the loop is seen by the folders' identity.
    Link("a", "entry");
    ExpectWalked("entry", {"scan ~/entry/b/c/f3.exe", "scan ~/entry/b/f2.exe", "scan ~/entry/f1.exe"});
}

// A link that does not loop is followed, as a Windows search follows it; a
// folder that two paths reach is walked by the first only. With
// KORM_WALK_NO_LINKS no link the walk finds is descended, but a path that
// names a link is.
TEST_F(WalkEdgesTest, LinksOutOfTheTreeFollowedUnlessAsked) {
    File("t/f.exe");
    File("t/real/r.exe");
    File("outside/g.exe");
    Link(Path("outside"), "t/out");
    Link("../../outside", "t/real/back");
    for (const bool setup : {false, true}) {
        const Strings walked = setup ? SetUpFiles("t") : Scanned("t");
        ASSERT_EQ(walked.size(), 3u);
        EXPECT_EQ(walked[0], "scan ~/t/f.exe");
        EXPECT_TRUE(walked[1] == "scan ~/t/out/g.exe" || walked[1] == "scan ~/t/real/back/g.exe") << walked[1];
        EXPECT_EQ(walked[2], "scan ~/t/real/r.exe");
    }
    ExpectWalked("t", {"scan ~/t/f.exe", "scan ~/t/real/r.exe"}, KORM_WALK_NO_LINKS);
    ExpectWalked("t/out", {"scan ~/t/out/g.exe"}, KORM_WALK_NO_LINKS);
}

// Links that fan out and join again: each folder of a chain holds two links
// to the next, which 2^n paths reach. Each is walked once, and its file goes
// to the engine once, along the first path.
TEST_F(WalkEdgesTest, LinksThatJoinAgainWalkEachFolderOnce) {
    constexpr int kLevels = 16;  // 65,536 walks of the last folder if walked by every path
    for (int level = 0; level < kLevels; ++level) {
        const std::string folder = "n" + std::to_string(level);
        File(folder + "/f" + std::to_string(level) + ".exe");
        if (level + 1 == kLevels) break;
        for (const char* link : {"a", "b"}) Link("../n" + std::to_string(level + 1), folder + "/" + link);
    }
    for (const bool setup : {false, true}) {
        const Strings walked = setup ? SetUpFiles("n0") : Scanned("n0");
        ASSERT_EQ(walked.size(), static_cast<size_t>(kLevels));
        for (int level = 0; level < kLevels; ++level) {
            const std::string name = "/f" + std::to_string(level) + ".exe";
            EXPECT_EQ(std::count_if(walked.begin(), walked.end(),
                                    [&](const std::string& scan) { return scan.ends_with(name); }),
                      1)
                << name;
        }
    }
    ExpectWalked("n0", {"scan ~/n0/f0.exe"}, KORM_WALK_NO_LINKS);
}

// A link to nothing, a named pipe and a socket are not files: no file kind,
// no scan, no message, and the verdict stays clean; a link to a file is
// scanned as that file.
TEST_F(WalkEdgesTest, ThingsThatAreNotFilesNeverReachTheEngine) {
    File("t/real.exe");
    File("t/sub/inner.exe");
    fs::create_symlink("real.exe", Path("t/alias.exe"));
    fs::create_symlink("gone.exe", Path("t/dangling.exe"));
    fs::create_directory_symlink("gone", Path("t/sub/dangling-folder"));
    ASSERT_EQ(::mkfifo(Path("t/pipe.exe").c_str(), 0644), 0);
    const testing::BoundSocket socket(Path("t/socket.exe"));
    const Strings files = {"scan ~/t/alias.exe", "scan ~/t/real.exe", "scan ~/t/sub/inner.exe"};
    ExpectWalked("t", files);
    EXPECT_EQ(Sorted(Events("kind")), (Strings{"kind ~/t/alias.exe", "kind ~/t/real.exe", "kind ~/t/sub/inner.exe"}));
    EXPECT_EQ(messages_.size(), 2 * files.size());

    // Named as the path, each is a file branch that hands nothing over, and
    // names no file: not scanned, and a caller that asks hears of it.
    for (const char* name : {"t/dangling.exe", "t/pipe.exe", "t/socket.exe"}) {
        SCOPED_TRACE(name);
        engine_.Reset();
        messages_.clear();
        const KORM_ScanRequest request = Scan(Path(name), KORM_WALK_REPORT_SKIPPED);
        EXPECT_EQ(KORM_ScanPath(&request, 0), KORM_VERDICT_NOT_SCANNED);
        EXPECT_EQ(Events("kind"), Strings{});
        EXPECT_EQ(Events("scan"), Strings{});
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_EQ(messages_[0].skipped.reason, KORM_SKIPPED_MISSING);
        EXPECT_EQ(Relative(messages_[0].skipped.path), "~/" + std::string(name));
    }
}

// A link into /proc crosses into a file system whose entries are not files:
// it is not descended, and a link to one of its files (/etc/mtab) is no
// file of its folder; named as the path, that link is offered all the
// same. A walk that starts there scans its own entries only.
TEST_F(WalkEdgesTest, KernelFileSystemsAreNotDescended) {
    struct stat status;
    if (::stat("/proc/self", &status) != 0) GTEST_SKIP() << "no /proc here";
    File("t/f.exe");
    Link("/proc", "t/proc");
    fs::create_symlink("/proc/self/mounts", Path("t/mtab.exe"));
    ExpectWalked("t", {"scan ~/t/f.exe"});
    engine_.Reset();
    engine_.SetResult(KORM_REQ_FILE_KIND, 1);
    const KORM_ScanRequest named = Scan(Path("t/mtab.exe"), 0);
    KORM_ScanPath(&named, 0);
    EXPECT_EQ(Events("scan"), Strings{"scan ~/t/mtab.exe"});

    engine_.Reset();
    const KORM_ScanRequest request = Scan("/proc", KORM_SCAN_RECURSE | KORM_SCAN_ALL_KINDS);
    KORM_ScanPath(&request, 0);
    EXPECT_EQ(Events("use"), Strings{"use"});
    for (const std::string& event : Events("scan")) {
        EXPECT_EQ(event.find('/', std::string("scan /proc/").size()), std::string::npos) << event;
    }
}

}  // namespace
}  // namespace korm::test
