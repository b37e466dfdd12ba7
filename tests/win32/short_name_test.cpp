// Long file names: the engine gets the 8.3 form the system gives, while the
// caller's record and the progress message keep the long path.
#include "win32_fixture.h"

namespace {

// The spaces and the four-letter extension do not fit 8.3, so the system has to make up a
// different short name.
constexpr char kLongName[] = "A long file name.text";

class ShortNameTest : public Win32Test {
protected:
    void SetUp() override {
        Win32Test::SetUp();
        tree_.AddFile(kLongName);
        longPath_ = tree_.Path(kLongName);
        shortPath_ = ShortName(longPath_);
        ASSERT_FALSE(shortPath_.empty());
        // Where the volume keeps no short names both forms are equal, and the tests below could
        // not tell which one was sent.
        ASSERT_NE(shortPath_, longPath_);
    }

    TempTree tree_;
    std::string longPath_;
    std::string shortPath_;
};

TEST_F(ShortNameTest, PathScanSendsTheShortFormAndReportsTheLongOne) {
    ProgressWindow window;
    const KORM_ScanRequest request = ScanRequest(tree_.root(), "", 0, window.handle());
    EXPECT_EQ(library_->ScanPath(&request, 0), 1);

    EXPECT_EQ(PathsOf(KORM_REQ_SCAN_FILE), std::vector<std::string>{shortPath_});
    ASSERT_EQ(window.messages().size(), 1u);
    EXPECT_EQ(window.messages()[0].path, longPath_);
}

TEST_F(ShortNameTest, SingleRequestsConvertOnlyTheEngineCopy) {
    KORM_ScanFileRecord record = {};
    // copy adds no terminator; the zeroed record and the spare last byte supply it.
    longPath_.copy(record.file.path, sizeof record.file.path - 1);
    const KORM_ScanFileRecord before = record;
    KORM_ScanReport report = {};
    library_->ScanFile(&record, &report);
    // Comparing the whole record shows a short path written back into the caller's field.
    EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);

    library_->IsExecFile(longPath_.c_str(), nullptr);
    library_->OpenChecksumFile(tree_.root().c_str(), "CHKLIST.MS");

    EXPECT_EQ(PathsOf(KORM_REQ_SCAN_FILE), std::vector<std::string>{shortPath_});
    EXPECT_EQ(PathsOf(KORM_REQ_FILE_KIND), std::vector<std::string>{shortPath_});
    // This request's path is the folder alone, so the short form of the root is expected.
    EXPECT_EQ(PathsOf(KORM_REQ_OPEN_CHECKSUMS), std::vector<std::string>{ShortName(tree_.root())});
}

TEST_F(ShortNameTest, PathThatDoesNotConvertGoesUnchanged) {
    // The file is never created, so the short name lookup fails and the long path is expected
    // whole.
    const std::string missing = tree_.Path("no such file.text");
    library_->IsExecFile(missing.c_str(), nullptr);
    EXPECT_EQ(PathsOf(KORM_REQ_FILE_KIND), std::vector<std::string>{missing});
}

}  // namespace
