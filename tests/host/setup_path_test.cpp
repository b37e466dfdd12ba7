/*
 * Runs KORM_SetupPath, and once KORM_SetupTarget, against the fake engine and checks the calls,
 * the messages and the verdict. A setup walks a folder much as a scan does, but it sends a setup
 * request for each suitable file, and its expected verdict is either 1 or 2. A 2 can come from a
 * refused request, a path that is no folder, a file's own setup result or a checksum file that was
 * not written. As with scans, resetting the engine also drops its prepared answers.
 */
#include "walk_fixture.h"

namespace korm::test {
namespace {


class SetupPathTest : public WalkTest {};

TEST_F(SetupPathTest, EmptyChecksumNameIsRefusedBeforeAnySearch) {
    File("d/a.exe");
    const KORM_SetupRequest request = Setup(Path("d"), KORM_SETUP_RECURSE, "");
    EXPECT_EQ(KORM_SetupPath(&request, 0), 2);
    // The engine is taken and released even for a refused request, but no checksum file is opened
    // and no file is looked at.
    EXPECT_EQ(Events(), (Strings{"use", "forget"}));
    EXPECT_TRUE(messages_.empty());
}

TEST_F(SetupPathTest, OnlyKindsOneToFiveAreSetUp) {
    const struct {
        const char* name;
        uint32_t kind;
    } files[] = {{"k0.f", 0}, {"k1.f", 1}, {"k5.f", 5}, {"k6.f", 6}, {"k13.f", 13}, {"kx.f", 0x10003}};
    for (const auto& f : files) {
        File(std::string("d/") + f.name);
        engine_.SetNameResult(KORM_REQ_FILE_KIND, f.name, f.kind);
    }
    const KORM_SetupRequest request = Setup(Path("d"));
    EXPECT_EQ(KORM_SetupPath(&request, 0), 1);
    EXPECT_EQ(Sorted(Events("setup")), (Strings{"setup ~/d/k1.f", "setup ~/d/k5.f", "setup ~/d/kx.f"}));
    // The kind check gets the file's full path and no kind text.
    for (uint32_t i = 0; i < engine_.CallCount(); ++i) {
        const FakeCall* call = engine_.Call(i);
        if (call->code != KORM_REQ_FILE_KIND) continue;
        EXPECT_EQ(Relative(reinterpret_cast<const char*>(call->bytes)).rfind("~/d/k", 0), 0u);
        // A zero first byte means the kind text is empty.
        EXPECT_EQ(call->bytes[KORM_PATH_SIZE], 0);
    }
}

TEST_F(SetupPathTest, DirectoryWithoutSuchFilesStillOpensAndClosesItsChecksumFile) {
    File("d/readme.txt");
    engine_.SetResult(KORM_REQ_FILE_KIND, 13);
    for (const std::string& path : {Path("d"), Path("d") + "/"}) {
        engine_.Reset();
        engine_.SetResult(KORM_REQ_FILE_KIND, 13);
        const KORM_SetupRequest request = Setup(path);
        // A folder with nothing to set up still succeeds, unlike a path that is no folder.
        EXPECT_EQ(KORM_SetupPath(&request, 0), 1);
        EXPECT_EQ(Events(), (Strings{"use", "open ~/d/", "kind ~/d/readme.txt", "close ~/d/", "forget"}));
    }
    EXPECT_TRUE(messages_.empty());
}

TEST_F(SetupPathTest, PathIsAlwaysADirectory) {
    File("d/a.exe");
    const KORM_SetupRequest request = Setup(Path("d/a.exe"), KORM_SETUP_RECURSE);
    EXPECT_EQ(KORM_SetupPath(&request, 0), 2);  // a file is no folder to set up
    EXPECT_EQ(Events(), (Strings{"use", "open ~/d/a.exe/", "close ~/d/a.exe/", "forget"}));
}

TEST_F(SetupPathTest, DescentBitIsItsOwn) {
    File("d/a.exe");
    File("d/.hidden/b.exe");
    File("d/s/t/c.exe");
    // Passes the scan's recurse bit, which a setup must not take for its own.
    const KORM_SetupRequest scanBit = Setup(Path("d"), KORM_SCAN_RECURSE);
    KORM_SetupPath(&scanBit, 0);
    EXPECT_EQ(Events("setup"), Strings{"setup ~/d/a.exe"});

    engine_.Reset();
    engine_.SetResult(KORM_REQ_FILE_KIND, 1);
    const KORM_SetupRequest tree = Setup(Path("d"), KORM_SETUP_RECURSE);
    KORM_SetupPath(&tree, 0);
    EXPECT_EQ(Sorted(Events("setup")),
              (Strings{"setup ~/d/.hidden/b.exe", "setup ~/d/a.exe", "setup ~/d/s/t/c.exe"}));
    EXPECT_EQ(Sorted(Events("open")),
              (Strings{"open ~/d/", "open ~/d/.hidden/", "open ~/d/s/", "open ~/d/s/t/"}));
    // Four directories are walked: d, .hidden, s and s/t. The folder s holds no file itself but is
    // still opened and released like the others.
    EXPECT_EQ(Events("use").size(), 4u);
    EXPECT_EQ(Events("forget").size(), 4u);
}

TEST_F(SetupPathTest, TwoAtAnyDepthIsTheVerdict) {
    File("d/a.exe");
    File("d/s/t/u/deep.exe");
    File("d/z/last.exe");
    engine_.SetNameResult(KORM_REQ_SETUP_FILE, "deep.exe", 2);
    const KORM_SetupRequest request = Setup(Path("d"), KORM_SETUP_RECURSE);
    EXPECT_EQ(KORM_SetupPath(&request, 0), 2);
    // A result of 2 does not cut the walk short; all three files are set up wherever deep.exe
    // falls in the order.
    EXPECT_EQ(Events("setup").size(), 3u);
}

TEST_F(SetupPathTest, MessageCarriesTheSetupForm) {
    File("d/a.exe", "abc");
    // The low 16 bits are 4, which is what the message reports. A file result of 4 leaves the
    // verdict at 1.
    engine_.SetResult(KORM_REQ_SETUP_FILE, 0x00070004);
    const uint8_t report[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The fake engine writes these bytes at the report's place in the block, so finding them in
    // the message shows that the report was copied through.
    engine_.SetOutput(KORM_REQ_SETUP_FILE, offsetof(KORM_SetupFileBlock, report), report, sizeof report);
    const KORM_SetupRequest request = Setup(Path("d"), 0xABCD0000);
    EXPECT_EQ(KORM_SetupPath(&request, 0), 1);
    ASSERT_EQ(messages_.size(), 1u);
    const Message& message = messages_[0];
    EXPECT_EQ(message.wParam, uintptr_t{KORM_PROGRESS_SETUP});
    EXPECT_EQ(Relative(message.setup.file.path), "~/d/a.exe");
    EXPECT_EQ(+message.setup.file.kind, 1);
    EXPECT_EQ(+message.setup.file.size, 3u);
    EXPECT_EQ(+message.setup.file.options, 0xABCD0000u);
    EXPECT_EQ(+message.setup.result, 4);
    EXPECT_EQ(std::memcmp(message.setup.report.bytes, report, sizeof report), 0);
}

// A checksum file that the engine could not write fails the setup, at any
// depth, and a window that asks learns which one; one that did not ask gets
// one message per file and no other. Other close results are the engine's
// own and change nothing.
TEST_F(SetupPathTest, AnUnwrittenChecksumFileFailsTheSetupAndIsReported) {
    File("d/a.exe");
    File("d/s/b.exe");
    // For d/s/ the low 16 bits of the answer are 2, the value for an unwritten file, and the 3
    // above them is ignored for the verdict. The 7 given for d/ is one of the results that change
    // nothing.
    engine_.SetNameResult(KORM_REQ_CLOSE_CHECKSUMS, "/s/", 0x00030002);
    engine_.SetNameResult(KORM_REQ_CLOSE_CHECKSUMS, "/d/", 7);
    const KORM_SetupRequest silent = Setup(Path("d"), KORM_SETUP_RECURSE);
    EXPECT_EQ(KORM_SetupPath(&silent, 0), 2);
    ASSERT_EQ(messages_.size(), 2u);
    for (const Message& message : messages_) EXPECT_EQ(message.wParam, uintptr_t{KORM_PROGRESS_SETUP});

    // The engine is not reset, so the same close results apply to this run and to the scan at the
    // end.
    messages_.clear();
    // The extra bit checks that the options come back whole in the message.
    const uint32_t options = KORM_SETUP_RECURSE | KORM_SETUP_REPORT_UNWRITTEN | 0x00100000;
    const KORM_SetupRequest request = Setup(Path("d"), options);
    EXPECT_EQ(KORM_SetupPath(&request, 0), 2);
    ASSERT_EQ(messages_.size(), 3u);
    // Last of the three: d finishes its files before s is walked, and s closes its checksum file
    // only after b.exe has been set up.
    const Message& unwritten = messages_[2];
    EXPECT_EQ(unwritten.wParam, uintptr_t{KORM_PROGRESS_CHECKSUMS_UNWRITTEN});
    EXPECT_EQ(Relative(unwritten.setup.file.path), "~/d/s/CHECKSUM.CRC");
    EXPECT_EQ(+unwritten.setup.file.kind, 0);
    EXPECT_EQ(+unwritten.setup.file.options, options);
    EXPECT_EQ(+unwritten.setup.result, 2);
    uint32_t closed = 0;
    // The result field holds just 2, but the report begins with the full 32-bit answer. It is
    // copied out because a byte array need not be aligned for a uint32_t.
    std::memcpy(&closed, unwritten.setup.report.bytes, sizeof closed);
    EXPECT_EQ(closed, 0x00030002u);

    // A scan's close result is not its concern.
    messages_.clear();
    const KORM_ScanRequest scan = Scan(Path("d"), KORM_SCAN_RECURSE, "CHECKSUM.CRC");
    EXPECT_EQ(KORM_ScanPath(&scan, 0), 1);
    EXPECT_EQ(messages_.size(), 2u);
}

TEST_F(SetupPathTest, ATargetListSetupFoldsAnUnwrittenChecksumFile) {
    File("d/a.exe");
    File("e/b.exe");
    File("list", Path("d") + "\n" + Path("e") + "\n");
    engine_.SetNameResult(KORM_REQ_CLOSE_CHECKSUMS, "/d/", 2);
    const KORM_SetupRequest request = Setup(Path("list"));
    EXPECT_EQ(KORM_SetupTarget(&request, 0), 2);
    // The list names d first, and its failed checksum file does not keep e from being set up; the
    // 2 is folded into the verdict of the whole list.
    EXPECT_EQ(Events("setup").size(), 2u);
}

}  // namespace
}  // namespace korm::test
