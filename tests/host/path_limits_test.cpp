#include "walk_fixture.h"

namespace korm::test {
namespace {

class PathLimitsTest : public WalkTest {
protected:
    // A directory below the root whose path is exactly length bytes long.
    std::string DirOfLength(size_t length) {
        std::string path = Path();
        while (path.size() < length) {
            const size_t room = length - path.size() - 1;
            path += "/" + std::string(std::min<size_t>(room, 200), 'd');
        }
        EXPECT_EQ(path.size(), length);
        fs::create_directories(path);
        return path;
    }
};

TEST_F(PathLimitsTest, DirectoryTextThatDoesNotFitWalksNothing) {
    const std::string dir = DirOfLength(259);
    File(dir.substr(Path().size() + 1) + "/a");
    const KORM_ScanRequest scan = Scan(dir, KORM_SCAN_RECURSE, "CHECK.CRC");
    EXPECT_EQ(KORM_ScanPath(&scan, 0), 1);
    const KORM_SetupRequest setup = Setup(dir, KORM_SETUP_RECURSE);
    EXPECT_EQ(KORM_SetupPath(&setup, 0), 1);
    EXPECT_EQ(Events(), (Strings{"use", "forget", "use", "forget"}));
}

TEST_F(PathLimitsTest, PatternThatDoesNotFitIsAnUnreadableDirectory) {
    for (const size_t length : {256u, 258u}) {
        engine_.Reset();
        const std::string dir = DirOfLength(length);
        File(dir.substr(Path().size() + 1) + "/a");
        const KORM_ScanRequest scan = Scan(dir, KORM_SCAN_RECURSE, "CHECK.CRC");
        EXPECT_EQ(KORM_ScanPath(&scan, 0), 1);
        const std::string text = "~" + dir.substr(Path().size()) + "/";
        EXPECT_EQ(Events(), (Strings{"use", "open " + text, "close " + text, "forget"}));
        ExpectOnlyWholePaths();
    }
}

TEST_F(PathLimitsTest, FileWhosePathDoesNotFitIsPassedOver) {
    const std::string dir = DirOfLength(255);  // directory text of 256 bytes
    const std::string relative = dir.substr(Path().size() + 1);
    File(relative + "/abc");
    File(relative + "/abcd");
    const KORM_ScanRequest scan = Scan(dir, 0, "CHECK.CRC");
    KORM_ScanPath(&scan, 0);
    EXPECT_EQ(Events("kind").size(), 2u);
    ASSERT_EQ(Events("scan").size(), 1u);
    EXPECT_TRUE(Events("scan")[0].ends_with("/abc"));
    EXPECT_EQ(MessagePaths().size(), 1u);
    ExpectOnlyWholePaths();
}

TEST_F(PathLimitsTest, SubdirectoryWhosePathDoesNotFitIsNotWalked) {
    const std::string dir = DirOfLength(250);  // directory text of 251 bytes
    const std::string relative = dir.substr(Path().size() + 1);
    File(relative + "/s12345678/x");  // 260 bytes: not walked
    File(relative + "/s1234567/y");   // 259 bytes: walked, but its own text cannot end in a separator
    const KORM_ScanRequest scan = Scan(dir, KORM_SCAN_RECURSE | KORM_SCAN_ALL_KINDS, "CHECK.CRC");
    KORM_ScanPath(&scan, 0);
    EXPECT_EQ(Events("use").size(), 2u);
    EXPECT_EQ(Events("open").size(), 1u);
    EXPECT_TRUE(Events("scan").empty());
    ExpectOnlyWholePaths();
}

TEST_F(PathLimitsTest, UnterminatedRequestFieldsNeverRunPast) {
    File("d/a.exe");
    KORM_ScanRequest scan = Scan(Path("d"));
    std::memset(scan.checksumName, 'N', sizeof scan.checksumName);
    std::memset(scan.kindText, 'K', sizeof scan.kindText);
    KORM_ScanPath(&scan, 0);
    EXPECT_EQ(Events("open"), Strings{"open ~/d/"});
    const FakeCall* open = engine_.Call(1);
    ASSERT_EQ(open->code, uint32_t{KORM_REQ_OPEN_CHECKSUMS});
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(open->bytes) + 260), std::string(13, 'N'));
    const FakeCall* kind = engine_.Call(2);
    ASSERT_EQ(kind->code, uint32_t{KORM_REQ_FILE_KIND});
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(kind->bytes) + 260), std::string(127, 'K'));

    engine_.Reset();
    std::memset(scan.path, 'p', sizeof scan.path);
    EXPECT_EQ(KORM_ScanPath(&scan, 0), 1);
    EXPECT_EQ(KORM_ScanTarget(&scan, 0), 6);
    KORM_SetupRequest setup = Setup(Path("d"));
    std::memset(setup.path, 'p', sizeof setup.path);
    EXPECT_EQ(KORM_SetupPath(&setup, 0), 1);
    EXPECT_EQ(KORM_SetupTarget(&setup, 0), 2);
    EXPECT_EQ(Events(), (Strings{"use", "forget", "use", "forget"}));
}

}  // namespace
}  // namespace korm::test
