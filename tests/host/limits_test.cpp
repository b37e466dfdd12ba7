// The walks at the edges of what a path field holds and of what a tree may
// be: the deepest tree that a path field allows, a folder of 100,000 files, link
// loops, and names of the longest length a Linux file system allows.
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "platform/host/host_testing.h"
#include "walk_fixture.h"

namespace korm::test {
namespace {

constexpr size_t kPathLimit = KORM_PATH_SIZE - 1;  // characters a path field holds

class LimitsTest : public WalkTest {
protected:
    void TearDown() override {
        EXPECT_EQ(platform::host::OpenSearchCount(), 0);
        WalkTest::TearDown();
    }

    // The paths of the engine calls of one code, in order.
    Strings PathsOf(uint32_t code) const {
        Strings paths;
        for (uint32_t i = 0; i < engine_.CallCount(); ++i) {
            const FakeCall* call = engine_.Call(i);
            if (call->code == code) paths.emplace_back(reinterpret_cast<const char*>(call->bytes));
        }
        return paths;
    }
};

// A chain of folders with names of 1 to 3 and 200 characters in turn, each
// with a file "f", until the path is past the field;
// the deepest folder whose files can be read also holds a file whose path
// fills the field and one a byte longer.
TEST_F(LimitsTest, DeepestTreeIsWalkedToItsLimitAndNoFurther) {
    std::vector<std::string> levels{Path()};
    for (size_t i = 0; levels.back().size() <= kPathLimit + 3; ++i) {
        levels.push_back(levels.back() + "/" + std::string(i % 4 == 3 ? 200 : 1 + i % 4, 'd'));
    }
    ASSERT_TRUE(MakeDeepFolders(levels.back()));
    std::string deepestRead;
    for (size_t i = 1; i < levels.size(); ++i) {
        if (levels[i].size() + 2 <= kPathLimit) File(levels[i].substr(Path().size() + 1) + "/f");
        if (levels[i].size() + 4 <= kPathLimit) deepestRead = levels[i];
    }
    const std::string fits = deepestRead + "/" + std::string(kPathLimit - deepestRead.size() - 1, 'e');
    const std::string past = deepestRead + "/" + std::string(kPathLimit - deepestRead.size(), 'e');
    File(fits.substr(Path().size() + 1));
    File(past.substr(Path().size() + 1));

    // By the limits: a folder is walked when its path fits, its checksum file
    // is opened when its text with the separator fits, its files are read
    // when the pattern fits, and a file is handed over when its path fits.
    Strings walked, opened, handed;
    for (size_t i = 1; i < levels.size(); ++i) {
        const std::string& level = levels[i];
        if (level.size() > kPathLimit) break;
        walked.push_back(level);
        if (level.size() + 1 <= kPathLimit) opened.push_back(level + "/");
        if (level.size() + 4 <= kPathLimit) handed.push_back(level + "/f");
    }
    handed.push_back(fits);
    ASSERT_EQ(fits.size(), kPathLimit);
    ASSERT_GE(handed.size(), 20u);

    // What lies past the limit was not scanned, nor set up.
    const KORM_ScanRequest scan = Scan(levels[1], KORM_SCAN_RECURSE, "CHECK.CRC");
    EXPECT_EQ(KORM_ScanPath(&scan, 0), KORM_VERDICT_NOT_SCANNED);
    EXPECT_EQ(Sorted(PathsOf(KORM_REQ_SCAN_FILE)), Sorted(handed));
    EXPECT_EQ(Sorted(MessagePaths()), Sorted([&] {
                  Strings relative;
                  for (const std::string& path : handed) relative.push_back(Relative(path));
                  return relative;
              }()));
    EXPECT_EQ(PathsOf(KORM_REQ_OPEN_CHECKSUMS), opened);
    EXPECT_EQ(PathsOf(KORM_REQ_CLOSE_CHECKSUMS), opened);
    EXPECT_EQ(Events("use").size(), walked.size());
    EXPECT_EQ(Events("forget").size(), walked.size());
    ExpectOnlyWholePaths();

    engine_.Reset();
    engine_.SetResult(KORM_REQ_FILE_KIND, 1);
    const KORM_SetupRequest setup = Setup(levels[1], KORM_SETUP_RECURSE);
    EXPECT_EQ(KORM_SetupPath(&setup, 0), 2);
    EXPECT_EQ(Sorted(PathsOf(KORM_REQ_SETUP_FILE)), Sorted(handed));
    EXPECT_EQ(PathsOf(KORM_REQ_OPEN_CHECKSUMS), opened);
    ExpectOnlyWholePaths();
}

// The deepest chain a path field allows, of two-letter folders, is walked
// to its bottom on a thread whose stack is half the usual: a level of the
// walk holds its search, never a path.
TEST_F(LimitsTest, DeepestChainWalksOnASmallStack) {
    std::string folders = "dd";
    while (Path().size() + 1 + folders.size() + 9 < KORM_PATH_SIZE) folders += "/dd";
    File(folders + "/f.com");
    engine_.SetRecording(0);
    struct Walk {
        KORM_ScanRequest request;
        uint16_t verdict = 0;
    } walk{Scan(Path(), KORM_SCAN_RECURSE), 0};
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 4u << 20), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attributes,
                             [](void* context) -> void* {
                                 auto* one = static_cast<Walk*>(context);
                                 one->verdict = KORM_ScanPath(&one->request, 0);
                                 return nullptr;
                             },
                             &walk),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    EXPECT_EQ(walk.verdict, 1);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].path(), Path(folders + "/f.com"));
}

// Counts the progress messages of one window without keeping them.
struct MessageCounter {
    uint32_t message = KORM_HostRegisterWindowMessage(KORM_BANNER);
    uint64_t count = 0;
    static intptr_t Procedure(uint32_t, uint32_t message, uintptr_t, intptr_t, void* context) {
        auto* self = static_cast<MessageCounter*>(context);
        if (message == self->message) ++self->count;
        return 0;
    }
};

TEST_F(LimitsTest, FolderOfAHundredThousandFiles) {
    constexpr int kFiles = 100'000;
    Dir("many");
    const std::string folder = Path("many") + "/";
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = folder + "file" + std::to_string(i) + ".exe";
        const int fd = ::open(name.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0) << name;
        ::close(fd);
    }
    MessageCounter counter;
    const uint32_t window = KORM_HostCreateWindow(&MessageCounter::Procedure, &counter);
    engine_.SetRecording(0);
    engine_.SetNameResult(KORM_REQ_SCAN_FILE, "/file77777.exe", 6);

    KORM_ScanRequest request = Scan(Path("many"), KORM_SCAN_RECURSE, "CHECK.CRC");
    request.window = window;
    EXPECT_EQ(KORM_ScanPath(&request, 0), 6);
    KORM_HostDestroyWindow(window);
    // A kind and a scan request per file, the segment pair and the checksum file.
    EXPECT_EQ(engine_.CallCount(), 2u * kFiles + 4u);
    EXPECT_EQ(counter.count, uint64_t{kFiles});
}

// A link back into the walk names a folder the walk is already in: it is
// not walked again, so the loop costs nothing however much room the paths
// leave, and the files are scanned once.
TEST_F(LimitsTest, LinkLoopsAreNotWalkedAgain) {
    const struct {
        const char* what;
        const char* start;  // the folder walked
        const char* file;   // the one file of the loop
        const char* link;   // a link to "." or ".."
        const char* target;
        Strings opened;     // checksum files, "~" the root
    } cases[] = {
        {"link to itself", "self", "self/a.exe", "self/again", ".", {"~/self/"}},
        {"link to its parent", "parent", "parent/child/a.exe", "parent/child/up", "..",
         {"~/parent/", "~/parent/child/"}},
    };
    for (const auto& loop : cases) {
        SCOPED_TRACE(loop.what);
        engine_.Reset();
        engine_.SetResult(KORM_REQ_FILE_KIND, 1);
        messages_.clear();
        File(loop.file);
        fs::create_directory_symlink(loop.target, Path(loop.link));

        const KORM_ScanRequest scan = Scan(Path(loop.start), KORM_SCAN_RECURSE, "CHECK.CRC");
        EXPECT_EQ(KORM_ScanPath(&scan, 0), 1);
        EXPECT_EQ(Events("scan"), Strings{"scan ~/" + std::string(loop.file)});
        EXPECT_EQ(Sorted(Events("open")), Sorted([&] {
                      Strings opened;
                      for (const std::string& folder : loop.opened) opened.push_back("open " + folder);
                      return opened;
                  }()));
        EXPECT_EQ(messages_.size(), 1u);
        EXPECT_EQ(Events("use").size(), Events("forget").size());
        ExpectOnlyWholePaths();

        engine_.Reset();
        engine_.SetResult(KORM_REQ_FILE_KIND, 1);
        const KORM_SetupRequest setup = Setup(Path(loop.start), KORM_SETUP_RECURSE);
        EXPECT_EQ(KORM_SetupPath(&setup, 0), 1);
        EXPECT_EQ(Events("setup"), Strings{"setup ~/" + std::string(loop.file)});
    }
}

// A name of 255 bytes, the longest Linux allows, fits the 256-byte name
// field; whether its file is handed over depends on the path it makes. The
// names lie in a folder whose relative path brings the longest pattern, that
// of the folder named by 255 bytes, to the field's end exactly.
TEST_F(LimitsTest, LongestNamesAsFarAsTheirPathsFit) {
    const std::string file(255, 'n');
    const std::string folder(255, 'm');
    std::string base = "b";
    while (base.size() + 1 + folder.size() + 1 + 3 < kPathLimit) {
        base += base.size() % 200 == 198 ? "/b" : "b";
    }
    ASSERT_EQ(base.size() + 1 + folder.size() + 1 + 3, kPathLimit);
    File("d/" + base + "/" + file);
    File("d/" + base + "/" + folder + "/f");
    const InDirectory inside(Path("d"));

    const std::string in = base + "/";
    const struct {
        std::string path;
        Strings scanned;
        Strings opened;
        uint16_t verdict;  // not scanned once a path does not fit
    } cases[] = {
        {base, {in + file, in + folder + "/f"}, {in, in + folder + "/"}, 1},
        // Two bytes more: the folder's pattern no longer fits.
        {"./" + base, {"./" + in + file}, {"./" + in, "./" + in + folder + "/"}, KORM_VERDICT_NOT_SCANNED},
        {in + file, {in + file}, {in}, 1},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE("path \"" + one.path.substr(0, 12) + "...\"");
        engine_.Reset();
        engine_.SetResult(KORM_REQ_FILE_KIND, 1);
        messages_.clear();
        const KORM_ScanRequest scan = Scan(one.path, KORM_SCAN_RECURSE, "CHECK.CRC");
        EXPECT_EQ(KORM_ScanPath(&scan, 0), one.verdict);
        EXPECT_EQ(Sorted(PathsOf(KORM_REQ_SCAN_FILE)), Sorted(one.scanned));
        EXPECT_EQ(Sorted(PathsOf(KORM_REQ_OPEN_CHECKSUMS)), Sorted(one.opened));
        EXPECT_EQ(messages_.size(), one.scanned.size());
        // The file-kind check gets the file's full path, whole.
        const Strings kinds = PathsOf(KORM_REQ_FILE_KIND);
        EXPECT_NE(std::find(kinds.begin(), kinds.end(), one.scanned.front()), kinds.end());
        ExpectOnlyWholePaths();
    }
}

}  // namespace
}  // namespace korm::test
