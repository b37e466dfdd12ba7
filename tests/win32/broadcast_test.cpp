// A request whose window field is the broadcast handle: the progress record
// is an address in this process, and no window outside the caller's choice
// may be sent it.
#include "win32_fixture.h"

namespace {

// HWND_BROADCAST is (HWND)0xFFFF.
static_assert(KORM_WINDOW_BROADCAST == 0xFFFF);

class BroadcastTest : public Win32Test {};

TEST_F(BroadcastTest, ReachesNoWindow) {
    ProgressWindow other(true);
    if (other.handle() == 0) {
        GTEST_SKIP() << "no top-level window without a display driver; the test korm_win32_broadcast "
                        "runs this in a Wine prefix with the null driver";
    }
    // The window is one a broadcast reaches.
    const KORM_ScanProgress probe = {};
    SendMessageA(HWND_BROADCAST, RegisterWindowMessageA(KORM_BANNER), KORM_PROGRESS_SCAN,
                 reinterpret_cast<LPARAM>(&probe));
    ASSERT_EQ(other.messages().size(), 1u);

    TempTree tree;
    tree.AddFile("one.com");
    engine_.SetResult(KORM_REQ_FILE_KIND, 1);
    const KORM_ScanRequest scan = ScanRequest(tree.root(), "", 0, KORM_WINDOW_BROADCAST);
    EXPECT_EQ(library_->ScanPath(&scan, 0), 1);
    const KORM_SetupRequest setup = SetupRequest(tree.root(), "SUMS.KRM", 0, KORM_WINDOW_BROADCAST);
    library_->SetupPath(&setup, 0);
    // The file went to the engine; its report went nowhere.
    EXPECT_EQ(PathsOf(KORM_REQ_SCAN_FILE).size(), 1u);
    EXPECT_EQ(PathsOf(KORM_REQ_SETUP_FILE).size(), 1u);
    EXPECT_EQ(other.messages().size(), 1u);
}

}  // namespace
