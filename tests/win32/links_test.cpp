// Folder links in a walked tree, through the real loader and file system:
// loops end with every file handed over once, links out of the tree are
// followed unless the request asks otherwise.
#include <map>

#include "win32_fixture.h"

namespace {

// Files and how often each was reported, relative to the tree's root.
using Counts = std::map<std::string, int>;

class LinksTest : public Win32Test {
protected:
    void SetUp() override {
        Win32Test::SetUp();
        engine_.SetResult(KORM_REQ_FILE_KIND, 2);
    }

    // Links given as (link, target); false when the system makes none.
    bool Links(std::initializer_list<std::pair<const char*, const char*>> links) {
        for (const auto& [link, target] : links) {
            if (!tree_.AddDirectoryLink(link, target)) return false;
        }
        return true;
    }

    Counts Counted(const ProgressWindow& window) const {
        Counts counts;
        for (const ProgressMessage& message : window.messages()) {
            ++counts[message.path.substr(tree_.root().size())];
        }
        return counts;
    }

    // A scan and a setup of the path must report the same files.
    void ExpectWalked(const std::string& relative, uint32_t extra, const Counts& expected) {
        ProgressWindow scanned;
        const KORM_ScanRequest scan =
            ScanRequest(tree_.Path(relative), "", KORM_SCAN_RECURSE | extra, scanned.handle());
        EXPECT_EQ(library_->ScanPath(&scan, 0), 1);
        EXPECT_EQ(Counted(scanned), expected);

        ProgressWindow setUp;
        const KORM_SetupRequest setup =
            SetupRequest(tree_.Path(relative), "CHKLIST.MS", KORM_SETUP_RECURSE | extra, setUp.handle());
        EXPECT_EQ(library_->SetupPath(&setup, 0), 1);
        EXPECT_EQ(Counted(setUp), expected);
    }

    TempTree tree_;
};

TEST_F(LinksTest, LoopsEndWithEveryFileOnce) {
    tree_.AddDirectory("a");
    tree_.AddDirectory("a\\b");
    tree_.AddDirectory("a\\b\\c");
    tree_.AddFile("a\\f1.com");
    tree_.AddFile("a\\b\\f2.com");
    tree_.AddFile("a\\b\\c\\f3.com");
    if (!Links({{"a\\here", "."}, {"a\\again", "."}, {"a\\b\\c\\up", "../.."}})) {
        GTEST_SKIP() << "no folder links can be made here";
    }
    const Counts once = {{"a\\f1.com", 1}, {"a\\b\\f2.com", 1}, {"a\\b\\c\\f3.com", 1}};
    ExpectWalked("a", 0, once);
    ExpectWalked("a", KORM_WALK_NO_LINKS, once);
}

TEST_F(LinksTest, LinkOutOfTheTreeFollowedUnlessAsked) {
    tree_.AddDirectory("t");
    tree_.AddDirectory("outside");
    tree_.AddFile("t\\f.com");
    tree_.AddFile("outside\\g.com");
    if (!Links({{"t\\out", "../outside"}})) GTEST_SKIP() << "no folder links can be made here";
    ExpectWalked("t", 0, {{"t\\f.com", 1}, {"t\\out\\g.com", 1}});
    ExpectWalked("t", KORM_WALK_NO_LINKS, {{"t\\f.com", 1}});
    // A path that names a link is followed.
    ExpectWalked("t\\out", KORM_WALK_NO_LINKS, {{"t\\out\\g.com", 1}});
}

// Links that fan out and join again: each folder of a chain holds two links
// to the next. Each folder is walked once, by the first path to it.
TEST_F(LinksTest, LinksThatJoinAgainWalkEachFolderOnce) {
    constexpr int kLevels = 12;
    for (int level = 0; level < kLevels; ++level) {
        const std::string folder = "n" + std::to_string(level);
        tree_.AddDirectory(folder);
        tree_.AddFile(folder + "\\f" + std::to_string(level) + ".com");
    }
    for (int level = 0; level + 1 < kLevels; ++level) {
        const std::string folder = "n" + std::to_string(level);
        const std::string next = "../n" + std::to_string(level + 1);
        if (!Links({{(folder + "\\a").c_str(), next.c_str()}, {(folder + "\\b").c_str(), next.c_str()}})) {
            GTEST_SKIP() << "no folder links can be made here";
        }
    }
    ProgressWindow scanned;
    const KORM_ScanRequest scan = ScanRequest(tree_.Path("n0"), "", KORM_SCAN_RECURSE, scanned.handle());
    EXPECT_EQ(library_->ScanPath(&scan, 0), 1);
    ASSERT_EQ(scanned.messages().size(), static_cast<size_t>(kLevels));
    Counts names;
    for (const ProgressMessage& message : scanned.messages()) ++names[message.path.substr(message.path.rfind('\\'))];
    EXPECT_EQ(names.size(), static_cast<size_t>(kLevels));
}

}  // namespace
