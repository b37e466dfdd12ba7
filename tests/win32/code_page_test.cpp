// A program that has called SetFileApisToOEM gives and gets paths in the
// OEM code page: the walk's search, its names and the engine's short forms
// all follow it.
#include "win32_fixture.h"

namespace {

// "é" is 0xE9 in the ANSI code page 1252 and 0x82 in the OEM code pages
// 437 and 850: a path in the wrong one names no folder at all.
const wchar_t kFolder[] = L"caf\u00e9";

std::string InCodePage(UINT codePage, const std::wstring& text) {
    char converted[MAX_PATH] = {};
    BOOL lossy = FALSE;
    const int length =
        WideCharToMultiByte(codePage, 0, text.c_str(), -1, converted, sizeof converted, nullptr, &lossy);
    return length > 0 && !lossy ? converted : "";
}

std::wstring Wide(const std::string& ansi) {
    wchar_t wide[MAX_PATH] = {};
    MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, wide, MAX_PATH);
    return wide;
}

// The file functions read OEM paths while it lives.
struct OemFileApis {
    OemFileApis() { SetFileApisToOEM(); }
    ~OemFileApis() { SetFileApisToANSI(); }
    OemFileApis(const OemFileApis&) = delete;
    OemFileApis& operator=(const OemFileApis&) = delete;
};

class CodePageTest : public Win32Test {
protected:
    void SetUp() override {
        Win32Test::SetUp();
        const std::wstring folder = Wide(tree_.root()) + kFolder;
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
        const HANDLE file = CreateFileW((folder + L"\\found.com").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        CloseHandle(file);
        oemFolder_ = InCodePage(GetOEMCP(), folder);
        ASSERT_FALSE(oemFolder_.empty());
        ASSERT_NE(oemFolder_, InCodePage(GetACP(), folder)) << "the code pages spell the folder alike";
    }

    TempTree tree_;
    std::string oemFolder_;
};

TEST_F(CodePageTest, WalksAndReportsInTheOemCodePage) {
    const OemFileApis oem;
    const std::string file = oemFolder_ + "\\found.com";
    const struct {
        std::string path;
        uint32_t options;
    } cases[] = {{tree_.root(), KORM_SCAN_RECURSE}, {oemFolder_, 0}, {oemFolder_ + "\\*.com", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        engine_.Reset();
        engine_.SetResult(KORM_REQ_SCAN_FILE, 2);
        ProgressWindow window;
        const KORM_ScanRequest request = ScanRequest(c.path, "", c.options | KORM_SCAN_ALL_KINDS, window.handle());
        // An infected folder is never clean for a path in the other code page.
        EXPECT_EQ(library_->ScanPath(&request, 0), 2);
        ASSERT_EQ(window.messages().size(), 1u);
        EXPECT_EQ(window.messages()[0].path, file);
        EXPECT_EQ(window.messages()[0].result, 2);
        // The engine's short form is the one the OEM file functions give.
        EXPECT_EQ(PathsOf(KORM_REQ_SCAN_FILE), std::vector<std::string>{ShortName(file)});
    }
}

TEST_F(CodePageTest, SingleRequestsConvertInTheOemCodePage) {
    const OemFileApis oem;
    const std::string file = oemFolder_ + "\\found.com";
    KORM_ScanFileRecord record = {};
    file.copy(record.file.path, sizeof record.file.path - 1);
    KORM_ScanReport report = {};
    library_->ScanFile(&record, &report);
    const std::string shortForm = ShortName(file);
    ASSERT_FALSE(shortForm.empty());
    EXPECT_EQ(PathsOf(KORM_REQ_SCAN_FILE), std::vector<std::string>{shortForm});
    EXPECT_NE(GetFileAttributesA(shortForm.c_str()), INVALID_FILE_ATTRIBUTES) << shortForm;
}

}  // namespace
