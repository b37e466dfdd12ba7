#include "thread_aborter.h"
#include "walk_fixture.h"

namespace korm::test {
namespace {

class AbortTest : public WalkTest {};

TEST_F(AbortTest, FromTheWindowProcedureStopsAfterTheReportedFile) {
    File("d/a.exe");
    File("d/b.exe");
    File("d/c.exe");
    File("d/s/x.exe");
    engine_.SetResult(KORM_REQ_SCAN_FILE, 4);
    onMessage_ = [](const Message&) { KORM_AbortScan(); };
    const KORM_ScanRequest request = Scan(Path("d"), KORM_SCAN_RECURSE, "CHECK.CRC");
    EXPECT_EQ(KORM_ScanPath(&request, 0), 4);
    EXPECT_EQ(messages_.size(), 1u);
    EXPECT_EQ(Events("scan").size(), 1u);
    // The directory's checksum file is still closed; no subdirectory is walked.
    EXPECT_EQ(Events("close"), Strings{"close ~/d/"});
    EXPECT_EQ(Events("use").size(), 1u);
}

TEST_F(AbortTest, EitherAbortStopsASetup) {
    File("d/a.exe");
    File("d/b.exe");
    File("d/s/x.exe");
    for (void (*abort)() : {&KORM_AbortScan, &KORM_AbortSetup}) {
        engine_.Reset();
        engine_.SetResult(KORM_REQ_FILE_KIND, 1);
        engine_.SetResult(KORM_REQ_SETUP_FILE, 2);
        messages_.clear();
        onMessage_ = [abort](const Message&) { abort(); };
        const KORM_SetupRequest request = Setup(Path("d"), KORM_SETUP_RECURSE);
        EXPECT_EQ(KORM_SetupPath(&request, 0), 2);
        EXPECT_EQ(messages_.size(), 1u);
        EXPECT_EQ(Events("close"), Strings{"close ~/d/"});
        EXPECT_EQ(Events("use").size(), 1u);
    }
}

TEST_F(AbortTest, AbortBeforeTheCallHasNoEffect) {
    File("d/a.exe");
    File("d/s/b.exe");
    KORM_AbortScan();
    const KORM_ScanRequest scan = Scan(Path("d"), KORM_SCAN_RECURSE);
    KORM_ScanPath(&scan, 0);
    EXPECT_EQ(Events("scan").size(), 2u);
    KORM_AbortSetup();
    const KORM_SetupRequest setup = Setup(Path("d"), KORM_SETUP_RECURSE);
    KORM_SetupPath(&setup, 0);
    EXPECT_EQ(Events("setup").size(), 2u);
}

// Another thread aborts at the moment a subdirectory's walk begins, where a
// walk that cleared the flag on entry would lose the request.
struct HookState {
    ThreadAborter* aborter;
    int uses = 0;
    int abortAtUse = 0;
};

void KORM_API AbortAtUse(uint32_t code, void*, void* context) {
    auto* state = static_cast<HookState*>(context);
    if (code == KORM_REQ_USE_EMU_SEG && ++state->uses == state->abortAtUse) state->aborter->AbortNow();
}

TEST_F(AbortTest, FromAnotherThreadIsHonouredEveryTime) {
    File("d/a.exe");
    File("d/s1/b.exe");
    File("d/s1/s2/c.exe");
    File("d/s1/s2/s3/d.exe");
    ThreadAborter aborter;
    for (int round = 0; round < 200; ++round) {
        engine_.Reset();
        engine_.SetResult(KORM_REQ_FILE_KIND, 1);
        engine_.SetRecording(1);
        HookState state{&aborter, 0, 2 + round % 3};
        engine_.SetHook(&AbortAtUse, &state);
        const KORM_ScanRequest request = Scan(Path("d"), KORM_SCAN_RECURSE);
        KORM_ScanPath(&request, 0);
        // Only the files of the directories above the aborted one are scanned.
        ASSERT_EQ(Events("scan").size(), static_cast<size_t>(state.abortAtUse - 1)) << round;
        ASSERT_EQ(Events("use").size(), static_cast<size_t>(state.abortAtUse)) << round;
        ASSERT_EQ(Events("forget").size(), Events("use").size()) << round;
    }
    engine_.SetHook(nullptr, nullptr);
}

TEST_F(AbortTest, FromAnotherThreadStopsAListBetweenEntries) {
    File("one/a.exe");
    File("two/b.exe");
    File("three/c.exe");
    File("list.txt", Path("one") + "\n" + Path("two") + "\n" + Path("three") + "\n");
    ThreadAborter aborter;
    HookState state{&aborter, 0, 2};
    engine_.SetHook(&AbortAtUse, &state);
    const KORM_ScanRequest request = Scan(Path("list.txt"));
    EXPECT_EQ(KORM_ScanTarget(&request, 0), 1);
    engine_.SetHook(nullptr, nullptr);
    EXPECT_EQ(Events("scan"), Strings{"scan ~/one/a.exe"});
    EXPECT_EQ(Events("use").size(), 2u);
}

}  // namespace
}  // namespace korm::test
