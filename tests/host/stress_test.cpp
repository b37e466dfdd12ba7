// The batches under load from other threads and from their own window:
// aborts that land at any moment of a long walk, two batches at once, and a
// window procedure that calls single requests while the walk waits on it.
// Every run is bounded by a count of rounds; nothing here measures time.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/host/host_testing.h"
#include "thread_aborter.h"
#include "walk_fixture.h"

namespace korm::test {
namespace {

class StressTest : public WalkTest {
protected:
    void TearDown() override {
        engine_.SetHook(nullptr, nullptr);
        EXPECT_EQ(platform::host::OpenSearchCount(), 0);
        WalkTest::TearDown();
    }

    // folders x files, each folder below the one before; with siblings,
    // each folder also holds a leaf folder of files beside the next one.
    void Tree(const std::string& top, int folders, int files, bool siblings = false) {
        std::string folder = top;
        for (int d = 0; d < folders; ++d) {
            for (int f = 0; f < files; ++f) {
                File(folder + "/f" + std::to_string(f) + ".exe");
                if (siblings) File(folder + "/t" + std::to_string(d) + "/g" + std::to_string(f) + ".exe");
            }
            folder += "/s" + std::to_string(d);
        }
    }
};

// What the engine saw of one batch, before and after the abort landed.
struct AbortPoint {
    ThreadAborter* aborter;
    uint32_t handOverCode;  // the request that hands a file to the engine
    uint32_t tellAt;        // at this engine call the other thread is told
    uint32_t calls = 0;
    uint32_t filesBefore = 0;  // files handed over up to the call that waited
    uint32_t filesAfter = 0;
    uint32_t walksAfter = 0;   // directory walks begun after it
};

// The other thread is told at one engine call and the next one waits until
// it has aborted: the abort lands in between, wherever the walk is then,
// inside a folder's files, between two folders or between list entries.
void KORM_API AbortSomewhere(uint32_t code, void*, void* context) {
    auto* point = static_cast<AbortPoint*>(context);
    ++point->calls;
    const bool waited = point->calls > point->tellAt + 1;
    if (code == point->handOverCode) ++(waited ? point->filesAfter : point->filesBefore);
    if (code == KORM_REQ_USE_EMU_SEG && waited) ++point->walksAfter;
    if (point->calls == point->tellAt) point->aborter->Tell();
    if (point->calls == point->tellAt + 1) point->aborter->AwaitAbort();
}

TEST_F(StressTest, AbortFromAnotherThreadIsHonouredWhereverItLands) {
    Tree("tree", 8, 10, true);
    File("list.txt", Path("tree") + "\n" + Path("tree") + "\n");
    const KORM_ScanRequest scanPath = Scan(Path("tree"), KORM_SCAN_RECURSE, "CHECK.CRC");
    const KORM_ScanRequest scanList = Scan(Path("list.txt"), KORM_SCAN_RECURSE, "CHECK.CRC");
    const KORM_SetupRequest setupPath = Setup(Path("tree"), KORM_SETUP_RECURSE);
    const KORM_SetupRequest setupList = Setup(Path("list.txt"), KORM_SETUP_RECURSE);
    const struct {
        const char* what;
        uint32_t handOverCode;
        uint16_t verdict;
        std::function<uint16_t()> run;
    } batches[] = {
        {"scan path", KORM_REQ_SCAN_FILE, 5, [&] { return KORM_ScanPath(&scanPath, 0); }},
        {"scan list", KORM_REQ_SCAN_FILE, 5, [&] { return KORM_ScanTarget(&scanList, 0); }},
        {"setup path", KORM_REQ_SETUP_FILE, 1, [&] { return KORM_SetupPath(&setupPath, 0); }},
        {"setup list", KORM_REQ_SETUP_FILE, 1, [&] { return KORM_SetupTarget(&setupList, 0); }},
    };
    ThreadAborter aborter;
    for (const auto& batch : batches) {
        // The engine calls of a whole batch, so the abort can land anywhere in it.
        engine_.Reset();
        engine_.SetResult(KORM_REQ_FILE_KIND, 1);
        engine_.SetRecording(0);
        batch.run();
        const uint32_t calls = engine_.CallCount();
        for (uint32_t round = 0; round < 50; ++round) {
            SCOPED_TRACE(std::string(batch.what) + ", round " + std::to_string(round));
            engine_.Reset();
            engine_.SetResult(KORM_REQ_FILE_KIND, 1);
            engine_.SetResult(KORM_REQ_SCAN_FILE, 5);
            engine_.SetResult(KORM_REQ_SETUP_FILE, 1);
            engine_.SetRecording(0);
            messages_.clear();
            aborter.Rearm();
            AbortPoint point{&aborter, batch.handOverCode, 1 + (round * 97) % (calls - 2)};
            engine_.SetHook(&AbortSomewhere, &point);
            const uint16_t verdict = batch.run();
            engine_.SetHook(nullptr, nullptr);
            EXPECT_EQ(verdict, point.filesBefore + point.filesAfter > 0 ? batch.verdict : 1);
            // At most the file whose kind was being asked, and no further folder.
            EXPECT_LE(point.filesAfter, 1u);
            EXPECT_EQ(point.walksAfter, 0u);
            EXPECT_EQ(messages_.size(), point.filesBefore + point.filesAfter);
            EXPECT_LT(engine_.CallCount(), calls);
            ASSERT_EQ(platform::host::OpenSearchCount(), 0);
        }
    }
}

// One thread's batches: every message comes to its own window, in its form,
// about a file of its own tree.
struct Worker {
    std::string tree;
    uintptr_t form;
    uint32_t message = KORM_HostRegisterWindowMessage(KORM_BANNER);
    uint64_t messages = 0;
    uint64_t strangers = 0;

    static intptr_t Procedure(uint32_t, uint32_t message, uintptr_t wParam, intptr_t lParam, void* context) {
        auto* self = static_cast<Worker*>(context);
        if (message != self->message) return 0;
        const char* path = wParam == KORM_PROGRESS_SCAN
                               ? reinterpret_cast<const KORM_ScanProgress*>(lParam)->file.file.path
                               : reinterpret_cast<const KORM_SetupProgress*>(lParam)->file.path;
        if (wParam != self->form || std::strncmp(path, self->tree.c_str(), self->tree.size()) != 0) {
            ++self->strangers;
        }
        ++self->messages;
        return 0;
    }
};

TEST_F(StressTest, ScanAndSetupBatchesOnTwoThreadsAtOnce) {
    constexpr int kRounds = 40;
    Tree("scan", 6, 10);
    Tree("setup", 6, 10);
    File("scan.txt", Path("scan") + "\n" + Path("scan/s0/s1") + "\n");
    File("setup.txt", Path("setup") + "\n" + Path("setup/s0/s1") + "\n");
    engine_.SetNameResult(KORM_REQ_SCAN_FILE, "/s0/s1/s2/f3.exe", 2);
    engine_.SetNameResult(KORM_REQ_SETUP_FILE, "/s0/f7.exe", 2);
    engine_.SetRecording(0);

    Worker scanner{Path("scan") + "/", KORM_PROGRESS_SCAN};
    Worker setter{Path("setup") + "/", KORM_PROGRESS_SETUP};
    KORM_ScanRequest scanPath = Scan(Path("scan"), KORM_SCAN_RECURSE, "CHECK.CRC");
    KORM_ScanRequest scanList = Scan(Path("scan.txt"), KORM_SCAN_RECURSE, "CHECK.CRC");
    scanPath.window = scanList.window = KORM_HostCreateWindow(&Worker::Procedure, &scanner);
    KORM_SetupRequest setupPath = Setup(Path("setup"), KORM_SETUP_RECURSE);
    KORM_SetupRequest setupList = Setup(Path("setup.txt"), KORM_SETUP_RECURSE);
    setupPath.window = setupList.window = KORM_HostCreateWindow(&Worker::Procedure, &setter);

    // One round of each alone gives the calls a round makes.
    KORM_ScanPath(&scanPath, 0);
    KORM_ScanTarget(&scanList, 0);
    const uint32_t scanCalls = engine_.CallCount();
    const uint64_t scanMessages = scanner.messages;
    KORM_SetupPath(&setupPath, 0);
    KORM_SetupTarget(&setupList, 0);
    const uint32_t setupCalls = engine_.CallCount() - scanCalls;
    const uint64_t setupMessages = setter.messages;
    ASSERT_EQ(scanMessages, 60u + 60u + 40u);  // the path, then the two entries of the list
    ASSERT_EQ(setupMessages, 60u + 60u + 40u);

    std::atomic<int> wrongVerdicts{0};
    std::thread scanning([&] {
        for (int round = 0; round < kRounds; ++round) {
            if (KORM_ScanPath(&scanPath, 0) != 2 || KORM_ScanTarget(&scanList, 0) != 2) ++wrongVerdicts;
        }
    });
    std::thread setting([&] {
        for (int round = 0; round < kRounds; ++round) {
            if (KORM_SetupPath(&setupPath, 0) != 2 || KORM_SetupTarget(&setupList, 0) != 2) ++wrongVerdicts;
        }
    });
    scanning.join();
    setting.join();
    KORM_HostDestroyWindow(scanPath.window);
    KORM_HostDestroyWindow(setupPath.window);

    EXPECT_EQ(wrongVerdicts.load(), 0);
    EXPECT_EQ(engine_.CallCount(), (scanCalls + setupCalls) * (kRounds + 1));
    EXPECT_EQ(scanner.messages, scanMessages * (kRounds + 1));
    EXPECT_EQ(setter.messages, setupMessages * (kRounds + 1));
    EXPECT_EQ(scanner.strangers + setter.strangers, 0u);
    EXPECT_EQ(platform::host::OpenSearchCount(), 0);
}

// The window procedure asks for the file's kind and scans it again while
// the walk waits on the message: the walk's own record, verdict and course
// stay its own.
TEST_F(StressTest, WindowProcedureCallsSingleRequestsDuringTheWalk) {
    Tree("tree", 4, 5);
    File("list.txt", Path("tree/s0") + "\n" + Path("tree") + "\n");
    int changedRecords = 0;
    onMessage_ = [&](const Message& message) {
        KORM_ScanProgress before = message.scan;
        KORM_ScanReport report;
        EXPECT_EQ(KORM_IsExecFile(before.file.file.path, "inner"), 1u);
        // A client may hand the record it was given back to the library.
        KORM_ScanFile(&before.file, &report);
        if (std::memcmp(&before, &message.scan, sizeof before) != 0) ++changedRecords;
    };

    for (const bool list : {false, true}) {
        SCOPED_TRACE(list ? "list" : "path");
        engine_.Reset();
        engine_.SetResult(KORM_REQ_FILE_KIND, 1);
        engine_.SetResult(KORM_REQ_SCAN_FILE, 4);
        engine_.SetNameResult(KORM_REQ_SCAN_FILE, "f2.exe", 3);
        messages_.clear();
        const KORM_ScanRequest request = Scan(Path(list ? "list.txt" : "tree"), KORM_SCAN_RECURSE, "CHECK.CRC");
        const uint16_t verdict = list ? KORM_ScanTarget(&request, 0) : KORM_ScanPath(&request, 0);
        EXPECT_EQ(verdict, 3);

        // Each file: the walk's kind and scan, then the window's kind and scan.
        const Strings events = Events();
        size_t files = 0;
        for (size_t i = 0; i < events.size(); ++i) {
            if (events[i].rfind("scan ", 0) != 0) continue;
            ASSERT_LT(i + 2, events.size());
            const std::string path = events[i].substr(5);
            EXPECT_EQ(Relative(events[i + 1].substr(5)), path) << "the window's kind request";
            EXPECT_EQ(events[i + 2], "scan " + path) << "the window's scan";
            ASSERT_LT(files, messages_.size());
            EXPECT_EQ(Relative(messages_[files].path()), path);
            ++files;
            i += 2;
        }
        const size_t expected = list ? 3 * 5 + 4 * 5 : 4 * 5;
        EXPECT_EQ(files, expected);
        EXPECT_EQ(messages_.size(), expected);
        // Results and counters are the walk's own: in each folder f2 gives 3,
        // the rest 4, and every file counts one more from 1.
        std::string folder;
        unsigned previous = 0;
        for (const Message& message : messages_) {
            const unsigned result = message.scan.result;  // packed: read by value
            const unsigned counted = message.scan.file.count2to4;
            const std::string path = message.path();
            EXPECT_EQ(result, path.ends_with("f2.exe") ? 3u : 4u);
            const std::string here = path.substr(0, path.rfind('/'));
            EXPECT_EQ(counted, here == folder ? previous + 1 : 1u) << path;
            folder = here;
            previous = counted;
        }
        EXPECT_EQ(Events("use").size(), Events("forget").size());
    }
    EXPECT_EQ(changedRecords, 0);
}

}  // namespace
}  // namespace korm::test
