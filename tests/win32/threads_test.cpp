// Two threads, each with its own window, each running a batch at the same
// time. They share the one abort flag, so an abort on either may stop both
// at any point; whatever stopped them, every search must be closed.
#include <array>

#include "win32_fixture.h"

namespace {

constexpr int kDirectories = 4;
constexpr int kFilesPerDirectory = 6;

struct Batch {
    const KormExports* exports;
    std::string root;
    bool scan;
    size_t abortAt;  // 0: never
    uint32_t window = 0;
    uint16_t verdict = 0;
    size_t messages = 0;
};

DWORD WINAPI RunBatch(void* argument) {
    Batch& batch = *static_cast<Batch*>(argument);
    ProgressWindow window;
    batch.window = window.handle();
    if (batch.abortAt != 0) {
        window.AbortAt(batch.abortAt, batch.exports->AbortScan);
    }
    if (batch.scan) {
        const KORM_ScanRequest request =
            ScanRequest(batch.root, "CHKLIST.MS", KORM_SCAN_RECURSE, window.handle());
        batch.verdict = batch.exports->ScanPath(&request, 0);
    } else {
        const KORM_SetupRequest request =
            SetupRequest(batch.root, "CHKLIST.MS", KORM_SETUP_RECURSE, window.handle());
        batch.verdict = batch.exports->SetupPath(&request, 0);
    }
    batch.messages = window.messages().size();
    return 0;
}

class ThreadsTest : public Win32Test {
protected:
    void SetUp() override {
        Win32Test::SetUp();
        for (const TempTree* tree : {&first_, &second_}) {
            for (int directory = 0; directory < kDirectories; ++directory) {
                const std::string name = "dir" + std::to_string(directory);
                tree->AddDirectory(name);
                for (int file = 0; file < kFilesPerDirectory; ++file) {
                    tree->AddFile(name + "\\file" + std::to_string(file) + ".com");
                }
            }
        }
        engine_.SetResult(KORM_REQ_FILE_KIND, 1);
        engine_.SetResult(KORM_REQ_SCAN_FILE, 3);
        engine_.SetRecording(0);
    }

    // Both batches at once; each thread is waited for and its handle closed.
    std::array<Batch, 2> RunBoth(size_t firstAbortAt, size_t secondAbortAt) {
        std::array<Batch, 2> batches = {Batch{&*library_, first_.root(), true, firstAbortAt},
                                        Batch{&*library_, second_.root(), false, secondAbortAt}};
        std::array<HANDLE, 2> threads{};
        for (size_t index = 0; index < batches.size(); ++index) {
            threads[index] = CreateThread(nullptr, 0, &RunBatch, &batches[index], 0, nullptr);
            EXPECT_NE(threads[index], nullptr);
        }
        EXPECT_EQ(WaitForMultipleObjects(2, threads.data(), TRUE, INFINITE), WAIT_OBJECT_0);
        for (const HANDLE thread : threads) CloseHandle(thread);
        // Without its window a batch's progress goes nowhere.
        for (const Batch& batch : batches) EXPECT_NE(batch.window, 0u);
        return batches;
    }

    void ExpectNoSearchOpen() const {
        for (const TempTree* tree : {&first_, &second_}) {
            EXPECT_TRUE(DirectoryIsFree(tree->root()));
            for (int directory = 0; directory < kDirectories; ++directory) {
                const std::string path = tree->Path("dir" + std::to_string(directory));
                EXPECT_TRUE(DirectoryIsFree(path)) << path;
            }
        }
    }

    TempTree first_;
    TempTree second_;
};

TEST_F(ThreadsTest, BatchesSideBySideCloseEverySearch) {
    constexpr size_t kAllFiles = kDirectories * kFilesPerDirectory;
    // Unhindered, both walk their whole tree.
    const std::array<Batch, 2> whole = RunBoth(0, 0);
    EXPECT_EQ(whole[0].verdict, 3);
    EXPECT_EQ(whole[1].verdict, 1);
    EXPECT_EQ(whole[0].messages, kAllFiles);
    EXPECT_EQ(whole[1].messages, kAllFiles);
    ExpectNoSearchOpen();

    const struct {
        size_t firstAbortAt;
        size_t secondAbortAt;
    } cases[] = {{1, 0}, {0, 5}, {7, 3}, {kAllFiles, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.firstAbortAt << " " << c.secondAbortAt);
        const std::array<Batch, 2> batches = RunBoth(c.firstAbortAt, c.secondAbortAt);
        EXPECT_TRUE(batches[0].verdict == 1 || batches[0].verdict == 3);
        EXPECT_TRUE(batches[1].verdict == 1);
        // The start of a nested walk on one thread may clear an abort meant
        // for the other, so neither count is bounded by its own abort.
        for (const Batch& batch : batches) EXPECT_LE(batch.messages, kAllFiles);
        ExpectNoSearchOpen();
    }
}

}  // namespace
