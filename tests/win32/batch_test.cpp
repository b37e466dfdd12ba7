// Whole batches under the real loader, file system and window manager: a
// small tree scanned and set up, target lists with CR LF line ends, and an
// abort from the window procedure.
#include <algorithm>
#include <map>
#include <set>

#include "win32_fixture.h"

namespace {

constexpr char kChecksumName[] = "CHKLIST.MS";

using Codes = std::vector<uint32_t>;
constexpr uint32_t kUse = KORM_REQ_USE_EMU_SEG;
constexpr uint32_t kForget = KORM_REQ_FORGET_EMU_SEG;
constexpr uint32_t kOpen = KORM_REQ_OPEN_CHECKSUMS;
constexpr uint32_t kClose = KORM_REQ_CLOSE_CHECKSUMS;

class BatchTest : public Win32Test {
protected:
    // root: a.com, b.exe, skip.dat (kind 13); sub: c.com.
    void SetUp() override {
        Win32Test::SetUp();
        tree_.AddFile("a.com", "aa");
        tree_.AddFile("b.exe", "bbb");
        tree_.AddFile("skip.dat");
        tree_.AddDirectory("sub");
        tree_.AddFile("sub\\c.com", "cccc");
        engine_.SetNameResult(KORM_REQ_FILE_KIND, "skip.dat", KORM_KIND_OTHER);
    }

    // The walk brackets each directory and closes its checksum file before
    // it descends.
    void ExpectTreeBrackets() const {
        EXPECT_EQ(CodesAmong({kUse, kForget, kOpen, kClose}),
                  (Codes{kUse, kOpen, kClose, kUse, kOpen, kClose, kForget, kForget}));
        const std::vector<std::string> directories = {ShortName(tree_.root()),
                                                      ShortName(tree_.Path("sub\\"))};
        EXPECT_EQ(PathsOf(kOpen), directories);
        EXPECT_EQ(PathsOf(kClose), directories);
        for (const FakeCall& call : Calls()) {
            if (call.code == kOpen || call.code == kClose) {
                EXPECT_STREQ(reinterpret_cast<const char*>(call.bytes) + KORM_PATH_SIZE,
                             kChecksumName);
            }
        }
    }

    TempTree tree_;
    ProgressWindow window_;
};

TEST_F(BatchTest, ScanOfATree) {
    engine_.SetNameResult(KORM_REQ_SCAN_FILE, "a.com", 2);
    engine_.SetNameResult(KORM_REQ_SCAN_FILE, "b.exe", 5);
    engine_.SetNameResult(KORM_REQ_SCAN_FILE, "c.com", 3);
    const KORM_ScanRequest request =
        ScanRequest(tree_.root(), kChecksumName, KORM_SCAN_RECURSE, window_.handle());

    EXPECT_EQ(library_->ScanPath(&request, 0xDEADBEEF), 2);

    ExpectTreeBrackets();
    const std::vector<ProgressMessage>& messages = window_.messages();
    ASSERT_EQ(messages.size(), 3u);
    // The root's files in the order the search gave them, then the subdirectory's.
    const std::map<std::string, std::pair<uint16_t, uint32_t>> expected = {
        {tree_.Path("a.com"), {2, 2}},
        {tree_.Path("b.exe"), {5, 3}},
        {tree_.Path("sub\\c.com"), {3, 4}}};
    uint32_t count2to4 = 0;
    uint32_t count5 = 0;
    for (size_t index = 0; index < messages.size(); ++index) {
        const ProgressMessage& message = messages[index];
        SCOPED_TRACE(message.path);
        ASSERT_EQ(expected.count(message.path), 1u);
        EXPECT_EQ(message.form, static_cast<WPARAM>(KORM_PROGRESS_SCAN));
        EXPECT_EQ(message.result, expected.at(message.path).first);
        EXPECT_EQ(message.size, expected.at(message.path).second);
        EXPECT_EQ(message.options, static_cast<uint32_t>(KORM_SCAN_RECURSE));
        EXPECT_EQ(message.kind, 0);
        if (index == 2) {
            EXPECT_EQ(message.path, tree_.Path("sub\\c.com"));
            count2to4 = count5 = 0;  // every directory counts its own
        }
        (message.result == 5 ? count5 : count2to4) += 1;
        EXPECT_EQ(message.count2to4, count2to4);
        EXPECT_EQ(message.count5, count5);
    }
    // Kind 13 is asked for and passed over: four kinds, three scans.
    EXPECT_EQ(PathsOf(KORM_REQ_FILE_KIND).size(), 4u);
    EXPECT_EQ(PathsOf(KORM_REQ_SCAN_FILE).size(), 3u);
}

TEST_F(BatchTest, SetupOfATree) {
    engine_.SetResult(KORM_REQ_FILE_KIND, 1);
    engine_.SetNameResult(KORM_REQ_SETUP_FILE, "c.com", 2);
    const KORM_SetupRequest request =
        SetupRequest(tree_.root(), kChecksumName, KORM_SETUP_RECURSE, window_.handle());

    EXPECT_EQ(library_->SetupPath(&request, 0), 2);

    ExpectTreeBrackets();
    std::set<std::string> paths;
    for (const ProgressMessage& message : window_.messages()) {
        EXPECT_EQ(message.form, static_cast<WPARAM>(KORM_PROGRESS_SETUP));
        EXPECT_EQ(message.kind, 1);
        EXPECT_EQ(message.result, message.path == tree_.Path("sub\\c.com") ? 2 : 0) << message.path;
        paths.insert(message.path);
    }
    EXPECT_EQ(window_.messages().size(), 3u);
    EXPECT_EQ(paths, (std::set<std::string>{tree_.Path("a.com"), tree_.Path("b.exe"),
                                            tree_.Path("sub\\c.com")}));
    // The kind check gets the bare name and no kind text.
    for (const FakeCall& call : Calls()) {
        if (call.code == KORM_REQ_FILE_KIND) {
            EXPECT_EQ(BlockPath(call).find('\\'), std::string::npos);
            EXPECT_EQ(call.bytes[KORM_PATH_SIZE], 0);
        }
    }
}

// A list file written by a Windows editor: every line ends in CR LF.
TEST_F(BatchTest, TargetListsWithCrLfLineEnds) {
    tree_.AddDirectory("two");
    tree_.AddFile("two\\d.com");
    tree_.AddFile("list.txt", tree_.Path("sub") + "\r\n" + tree_.Path("two\\") + "\r\n");
    engine_.SetResult(KORM_REQ_FILE_KIND, 1);
    engine_.SetNameResult(KORM_REQ_SCAN_FILE, "d.com", 6);

    const KORM_ScanRequest scan =
        ScanRequest(tree_.Path("list.txt"), kChecksumName, 0, window_.handle());
    EXPECT_EQ(library_->ScanTarget(&scan, 0), 6);
    const std::vector<std::string> directories = {ShortName(tree_.Path("sub\\")),
                                                  ShortName(tree_.Path("two\\"))};
    EXPECT_EQ(PathsOf(kOpen), directories);

    engine_.Reset();
    engine_.SetResult(KORM_REQ_FILE_KIND, 1);
    const KORM_SetupRequest setup =
        SetupRequest(tree_.Path("list.txt"), kChecksumName, 0, window_.handle());
    EXPECT_EQ(library_->SetupTarget(&setup, 0), 1);
    EXPECT_EQ(PathsOf(kOpen), directories);

    std::vector<std::string> paths;
    for (const ProgressMessage& message : window_.messages()) paths.push_back(message.path);
    const std::string c = tree_.Path("sub\\c.com");
    const std::string d = tree_.Path("two\\d.com");
    EXPECT_EQ(paths, (std::vector<std::string>{c, d, c, d}));
}

TEST_F(BatchTest, ListThatDoesNotOpen) {
    const struct {
        const char* what;
        std::string path;
    } cases[] = {{"missing", tree_.Path("no list.txt")},
                 {"a folder", tree_.Path("sub")},
                 // A device opens, and a read of it could wait forever.
                 {"a device", "NUL"},
                 {"the console", "CONIN$"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const KORM_ScanRequest scan = ScanRequest(c.path, kChecksumName, 0, window_.handle());
        EXPECT_EQ(library_->ScanTarget(&scan, 0), 6);
        const KORM_SetupRequest setup = SetupRequest(c.path, kChecksumName, 0, window_.handle());
        EXPECT_EQ(library_->SetupTarget(&setup, 0), 2);
    }
    EXPECT_EQ(engine_.CallCount(), 0u);
    EXPECT_TRUE(window_.messages().empty());
}

// Either abort export stops either batch after the file being reported.
TEST_F(BatchTest, AbortFromTheWindowProcedure) {
    const struct {
        const char* what;
        bool scan;
        ProgressWindow::Abort KormExports::*abort;
    } cases[] = {
        {"scan, AbortScan", true, &KormExports::AbortScan},
        {"scan, AbortSetup", true, &KormExports::AbortSetup},
        {"setup, AbortSetup", false, &KormExports::AbortSetup},
        {"setup, AbortScan", false, &KormExports::AbortScan},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        engine_.Reset();
        engine_.SetResult(KORM_REQ_FILE_KIND, 1);
        engine_.SetResult(KORM_REQ_SCAN_FILE, 4);
        ProgressWindow window;
        window.AbortAt(1, (*library_).*(c.abort));
        if (c.scan) {
            const KORM_ScanRequest request =
                ScanRequest(tree_.root(), kChecksumName, KORM_SCAN_RECURSE, window.handle());
            EXPECT_EQ(library_->ScanPath(&request, 0), 4);
        } else {
            const KORM_SetupRequest request =
                SetupRequest(tree_.root(), kChecksumName, KORM_SETUP_RECURSE, window.handle());
            EXPECT_EQ(library_->SetupPath(&request, 0), 1);
        }
        EXPECT_EQ(window.messages().size(), 1u);
        // The root's checksum file is still closed; the subdirectory is never walked.
        EXPECT_EQ(CodesAmong({kUse, kForget, kOpen, kClose}),
                  (Codes{kUse, kOpen, kClose, kForget}));
        EXPECT_EQ(PathsOf(KORM_REQ_SCAN_FILE).size() + PathsOf(KORM_REQ_SETUP_FILE).size(), 1u);
        // The aborted loop closed its search.
        EXPECT_TRUE(DirectoryIsFree(tree_.root()));
    }
}

// What the walk passes over reaches the window only when the request asks:
// a file whose full path does not fit, and a request path that is not
// terminated in its field.
TEST_F(BatchTest, PassedOverOnlyWhenAsked) {
    const std::string folder = std::string(200, 'd');
    const std::string name = std::string(KORM_PATH_SIZE - tree_.Path(folder + "\\").size(), 'f');
    tree_.AddDirectory(folder);
    tree_.AddFile(folder + "\\" + name);
    const std::string longPath = tree_.Path(folder + "\\" + name);
    ASSERT_EQ(longPath.size(), size_t{KORM_PATH_SIZE});
    for (const uint32_t asked : {0u, uint32_t{KORM_WALK_REPORT_SKIPPED}}) {
        SCOPED_TRACE(asked);
        const size_t before = window_.messages().size();
        // Told or not, what was passed over was not scanned.
        KORM_ScanRequest request =
            ScanRequest(tree_.Path(folder), "", KORM_SCAN_ALL_KINDS | asked, window_.handle());
        EXPECT_EQ(library_->ScanPath(&request, 0), KORM_VERDICT_NOT_SCANNED);
        std::memset(request.path, 'p', sizeof request.path);
        EXPECT_EQ(library_->ScanPath(&request, 0), KORM_VERDICT_NOT_SCANNED);
        const std::vector<ProgressMessage> sent(window_.messages().begin() + before, window_.messages().end());
        if (asked == 0) {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0].form, static_cast<WPARAM>(KORM_PROGRESS_SKIPPED));
        EXPECT_EQ(sent[0].result, KORM_SKIPPED_FILE_LONG);
        EXPECT_EQ(sent[0].size, uint32_t{KORM_PATH_SIZE});
        EXPECT_EQ(sent[0].path, longPath.substr(0, KORM_PATH_SIZE - 1));
        EXPECT_EQ(sent[1].form, static_cast<WPARAM>(KORM_PROGRESS_SKIPPED));
        EXPECT_EQ(sent[1].result, KORM_SKIPPED_FOLDER_LONG);
        EXPECT_EQ(sent[1].path, std::string(KORM_PATH_SIZE - 1, 'p'));
    }
    EXPECT_TRUE(PathsOf(KORM_REQ_SCAN_FILE).empty());
}

// A path that names nothing or cannot be searched, a share that does not
// answer included, is never clean nor set up, and a caller that asks hears
// of it by name.
TEST_F(BatchTest, PathsThatCannotBeSearchedAreNotScanned) {
    const std::string cases[] = {tree_.Path("missing"), "\\\\nosuchserver\\share", "\\\\.\\nosuch",
                                 tree_.Path("sub\\c.com\\x")};
    engine_.SetResult(KORM_REQ_FILE_KIND, 1);
    for (const std::string& path : cases) {
        SCOPED_TRACE(path);
        ProgressWindow window;
        const KORM_ScanRequest scan =
            ScanRequest(path, kChecksumName, uint32_t{KORM_SCAN_RECURSE} | KORM_WALK_REPORT_SKIPPED, window.handle());
        EXPECT_EQ(library_->ScanPath(&scan, 0), KORM_VERDICT_NOT_SCANNED);
        const KORM_SetupRequest setup =
            SetupRequest(path, kChecksumName, uint32_t{KORM_SETUP_RECURSE} | KORM_WALK_REPORT_SKIPPED, window.handle());
        EXPECT_EQ(library_->SetupPath(&setup, 0), 2);
        ASSERT_EQ(window.messages().size(), 2u);
        for (const ProgressMessage& message : window.messages()) {
            EXPECT_EQ(message.form, static_cast<WPARAM>(KORM_PROGRESS_SKIPPED));
            EXPECT_TRUE(message.result == KORM_SKIPPED_MISSING || message.result == KORM_SKIPPED_UNREADABLE)
                << message.result;
            EXPECT_EQ(message.path.rfind(path, 0), 0u) << message.path;
        }
    }
    EXPECT_TRUE(PathsOf(KORM_REQ_SCAN_FILE).empty());
}

}  // namespace
