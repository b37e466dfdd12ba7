// A request whose window field is the broadcast handle: the progress record
// is an address in this process, and no window outside the caller's choice
// may be sent it.
#include "win32_fixture.h"

namespace {

// HWND_BROADCAST is (HWND)0xFFFF.
static_assert(KORM_WINDOW_BROADCAST == 0xFFFF);

class BroadcastTest : public Win32Test {};

// HWND_BROADCAST and (HWND)-1, which Wine's SendMessageA broadcasts too.
TEST_F(BroadcastTest, ReachesNoWindow) {
    ProgressWindow other(true);
    if (other.handle() == 0) {
        GTEST_SKIP() << "no top-level window without a display driver; the test korm_win32_broadcast "
                        "runs this in a Wine prefix with the null driver";
    }
    TempTree tree;
    tree.AddFile("one.com");
    size_t probes = 0;
    for (const uint32_t broadcast : {0xFFFFu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(broadcast);
        ASSERT_TRUE(KORM_IsBroadcastWindow(broadcast));
        // The window is one this value reaches.
        const KORM_ScanProgress probe = {};
        SendMessageA(reinterpret_cast<HWND>(static_cast<uintptr_t>(broadcast)), RegisterWindowMessageA(KORM_BANNER),
                     KORM_PROGRESS_SCAN, reinterpret_cast<LPARAM>(&probe));
        ASSERT_EQ(other.messages().size(), ++probes);

        engine_.Reset();
        engine_.SetResult(KORM_REQ_FILE_KIND, 1);
        const KORM_ScanRequest scan = ScanRequest(tree.root(), "", 0, broadcast);
        EXPECT_EQ(library_->ScanPath(&scan, 0), 1);
        const KORM_SetupRequest setup = SetupRequest(tree.root(), "SUMS.KRM", 0, broadcast);
        library_->SetupPath(&setup, 0);
        // The file went to the engine; its report went nowhere.
        EXPECT_EQ(PathsOf(KORM_REQ_SCAN_FILE).size(), 1u);
        EXPECT_EQ(PathsOf(KORM_REQ_SETUP_FILE).size(), 1u);
        EXPECT_EQ(other.messages().size(), probes);
    }
}

}  // namespace
