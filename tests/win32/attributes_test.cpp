// Hidden and system entries, with the attributes the system keeps: files
// under every mask the walkers use, and directories walked like any other.
#include <set>

#include "win32_fixture.h"

namespace {

using Paths = std::set<std::string>;

class AttributesTest : public Win32Test {
protected:
    void SetUp() override {
        Win32Test::SetUp();
        tree_.AddFile("plain.txt");
        tree_.AddFile("hidden.txt");
        tree_.AddFile("system.txt");
        tree_.AddFile("other.bin");
        tree_.AddDirectory("hid");
        tree_.AddFile("hid\\inner1.txt");
        tree_.AddDirectory("sys");
        tree_.AddFile("sys\\inner2.txt");
        tree_.AddDirectory("plain");
        tree_.AddFile("plain\\inner3.txt");
        tree_.SetAttributes("hidden.txt", FILE_ATTRIBUTE_HIDDEN);
        tree_.SetAttributes("system.txt", FILE_ATTRIBUTE_SYSTEM);
        tree_.SetAttributes("hid", FILE_ATTRIBUTE_HIDDEN);
        tree_.SetAttributes("sys", FILE_ATTRIBUTE_SYSTEM);
    }

    Paths Reported() const {
        Paths paths;
        for (const ProgressMessage& message : window_.messages()) paths.insert(message.path);
        return paths;
    }

    Paths Under(std::initializer_list<const char*> relatives) const {
        Paths paths;
        for (const char* relative : relatives) paths.insert(tree_.Path(relative));
        return paths;
    }

    static Paths Prefixed(const Paths& paths) {
        Paths prefixed;
        for (const std::string& path : paths) prefixed.insert(kPrefix + path);
        return prefixed;
    }

    static inline const std::string kPrefix = "\\\\?\\";

    TempTree tree_;
    ProgressWindow window_;
};

TEST_F(AttributesTest, PathScans) {
    const struct {
        const char* what;
        std::string path;
        Paths scanned;
    } cases[] = {
        // The file pass (0x37) and the descent (0x17).
        {"tree", tree_.root(),
         Under({"plain.txt", "hidden.txt", "system.txt", "other.bin", "hid\\inner1.txt",
                "sys\\inner2.txt", "plain\\inner3.txt"})},
        // The path test (0x27) names one file.
        {"hidden file", tree_.Path("hidden.txt"), Under({"hidden.txt"})},
        {"system file", tree_.Path("system.txt"), Under({"system.txt"})},
        // A pattern is flat, whatever the descent bit says.
        {"pattern", tree_.Path("*.txt"), Under({"plain.txt", "hidden.txt", "system.txt"})},
        // The path test delivers them, yet they are walked as directories.
        {"hidden directory", tree_.Path("hid"), Under({"hid\\inner1.txt"})},
        {"system directory", tree_.Path("sys"), Under({"sys\\inner2.txt"})},
        {"plain directory", tree_.Path("plain"), Under({"plain\\inner3.txt"})},
        // The '?' of the prefix is plain text: hidden and system folders are
        // walked below it too.
        {"tree below the prefix", kPrefix + tree_.root(),
         Prefixed(Under({"plain.txt", "hidden.txt", "system.txt", "other.bin", "hid\\inner1.txt",
                         "sys\\inner2.txt", "plain\\inner3.txt"}))},
        {"hidden directory below the prefix", kPrefix + tree_.Path("hid"),
         Prefixed(Under({"hid\\inner1.txt"}))},
        {"system directory below the prefix", kPrefix + tree_.Path("sys"),
         Prefixed(Under({"sys\\inner2.txt"}))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProgressWindow window;
        const KORM_ScanRequest request =
            ScanRequest(c.path, "", KORM_SCAN_RECURSE, window.handle());
        EXPECT_EQ(library_->ScanPath(&request, 0), 1);
        Paths paths;
        for (const ProgressMessage& message : window.messages()) paths.insert(message.path);
        EXPECT_EQ(paths, c.scanned);
        EXPECT_EQ(window.messages().size(), c.scanned.size());
    }
}

// A pattern scans the files of its folder flat: one that matches folders
// only names no file, whether the path test delivers them (hidden, system)
// or not.
TEST_F(AttributesTest, APatternOfFoldersOnlyIsNotScanned) {
    for (const char* pattern : {"hi?", "sy?", "pla??"}) {
        SCOPED_TRACE(pattern);
        ProgressWindow window;
        const KORM_ScanRequest request = ScanRequest(tree_.Path(pattern), "", KORM_SCAN_RECURSE, window.handle());
        EXPECT_EQ(library_->ScanPath(&request, 0), KORM_VERDICT_NOT_SCANNED);
        EXPECT_TRUE(window.messages().empty());
    }
}

// What the system says of each file, as the record gives it.
TEST_F(AttributesTest, MessagesCarryTheEntry) {
    const SYSTEMTIME written = {2021, 7, 0, 14, 9, 30, 42, 0};
    FILETIME utc;
    ASSERT_TRUE(SystemTimeToFileTime(&written, &utc));
    for (const char* file : {"plain.txt", "hidden.txt"}) {
        const HANDLE handle = CreateFileA(tree_.Path(file).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                          OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        EXPECT_TRUE(SetFileTime(handle, nullptr, nullptr, &utc));
        CloseHandle(handle);
    }
    const KORM_ScanRequest request = ScanRequest(tree_.root(), "", 0, window_.handle());
    library_->ScanPath(&request, 0);
    ASSERT_EQ(window_.messages().size(), 4u);
    for (const ProgressMessage& message : window_.messages()) {
        SCOPED_TRACE(message.path);
        WIN32_FILE_ATTRIBUTE_DATA data;
        ASSERT_TRUE(GetFileAttributesExA(message.path.c_str(), GetFileExInfoStandard, &data));
        FILETIME local;
        WORD date = 0;
        WORD time = 0;
        ASSERT_TRUE(FileTimeToLocalFileTime(&data.ftLastWriteTime, &local));
        ASSERT_TRUE(FileTimeToDosDateTime(&local, &date, &time));
        EXPECT_EQ(message.attributes, static_cast<uint8_t>(data.dwFileAttributes));
        EXPECT_EQ(message.size, data.nFileSizeLow);
        EXPECT_EQ(message.date, date);
        EXPECT_EQ(message.time, time);
    }
}

TEST_F(AttributesTest, SetupOfTheTree) {
    engine_.SetResult(KORM_REQ_FILE_KIND, 2);
    engine_.SetNameResult(KORM_REQ_FILE_KIND, "other.bin", KORM_KIND_OTHER);
    const KORM_SetupRequest request =
        SetupRequest(tree_.root(), "CHKLIST.MS", KORM_SETUP_RECURSE, window_.handle());
    EXPECT_EQ(library_->SetupPath(&request, 0), 1);
    EXPECT_EQ(Reported(), Under({"plain.txt", "hidden.txt", "system.txt", "hid\\inner1.txt",
                                 "sys\\inner2.txt", "plain\\inner3.txt"}));
    // Four directories, each with its own checksum file.
    EXPECT_EQ(PathsOf(KORM_REQ_OPEN_CHECKSUMS).size(), 4u);
}

}  // namespace
