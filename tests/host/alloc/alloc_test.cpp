// Walks and lists allocate nothing per file or per list entry: the heap
// allocations of a batch do not grow with the number of files it meets.
#include <atomic>
#include <cstdlib>

#include "walk_fixture.h"

extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* block, size_t size);

namespace {
std::atomic<long> g_allocations{0};
}

extern "C" void* malloc(size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
extern "C" void* realloc(void* block, size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(block, size);
}

namespace korm::test {
namespace {

intptr_t Silent(uint32_t, uint32_t, uintptr_t, intptr_t, void* context) {
    ++*static_cast<int*>(context);
    return 0;
}

class AllocationTest : public WalkTest {
protected:
    void SetUp() override {
        WalkTest::SetUp();
        // Under a tool that brings its own allocator (valgrind) nothing is
        // counted, and no figure below would mean anything.
        const long before = g_allocations.load();
        ::operator delete(::operator new(1));
        if (g_allocations.load() == before) GTEST_SKIP() << "allocations are not counted here";
        engine_.SetRecording(0);
        KORM_HostDestroyWindow(window_);
        window_ = KORM_HostCreateWindow(&Silent, &received_);
    }

    // The second of two runs: a first run also pays for what the process
    // sets up once (time zone, stdio buffers).
    template <class Request, class Batch>
    long Allocations(const Request& request, Batch batch) {
        batch(&request, 0);
        const long before = g_allocations.load();
        batch(&request, 0);
        return g_allocations.load() - before;
    }

    int received_ = 0;
};

TEST_F(AllocationTest, WalksDoNotAllocatePerFile) {
    for (int i = 0; i < 1000; ++i) File("big/f" + std::to_string(i) + ".exe");
    for (int i = 0; i < 10; ++i) File("small/f" + std::to_string(i) + ".exe");
    const long smallScan = Allocations(Scan(Path("small")), KORM_ScanPath);
    const long bigScan = Allocations(Scan(Path("big")), KORM_ScanPath);
    const long smallSetup = Allocations(Setup(Path("small")), KORM_SetupPath);
    const long bigSetup = Allocations(Setup(Path("big")), KORM_SetupPath);
    EXPECT_EQ(received_, 4040);
    EXPECT_EQ(bigScan, smallScan);
    EXPECT_EQ(bigSetup, smallSetup);
}

TEST_F(AllocationTest, ListsDoNotAllocatePerEntry) {
    Dir("empty");
    const auto list = [this](int entries) {
        std::string text;
        for (int i = 0; i < entries; ++i) text += Path("empty") + "\n";
        File("list" + std::to_string(entries) + ".txt", text);
        return Path("list" + std::to_string(entries) + ".txt");
    };
    // What one entry's walk allocates is the walk's, not the list's; the
    // state that a batch's walks share is made once, by a path batch as by
    // a list.
    constexpr long kBatchState = 1;
    const long walk = Allocations(Scan(Path("empty")), KORM_ScanPath) - kBatchState;
    const long small = Allocations(Scan(list(10)), KORM_ScanTarget) - 10 * walk;
    const long big = Allocations(Scan(list(1000)), KORM_ScanTarget) - 1000 * walk;
    EXPECT_EQ(big, small);
    const long setupWalk = Allocations(Setup(Path("empty")), KORM_SetupPath) - kBatchState;
    const long setupSmall = Allocations(Setup(list(10)), KORM_SetupTarget) - 10 * setupWalk;
    const long setupBig = Allocations(Setup(list(1000)), KORM_SetupTarget) - 1000 * setupWalk;
    EXPECT_EQ(setupBig, setupSmall);
}

}  // namespace
}  // namespace korm::test
