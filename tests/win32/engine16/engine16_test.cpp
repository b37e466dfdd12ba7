// The system thunk variant with a genuine 16-bit engine: KORMW32.DLL loaded
// by the Windows loader, the engine by the 16-bit loader from the current
// folder, every request through kernel32's Universal Thunk. The echo engine
// answers each request with the code's low byte over the block's first three
// bytes, so the tests see the block as the 16-bit side saw it.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "korm_library.h"
#include "kormw32_engine.h"
#include "progress_window.h"
#include "temp_tree.h"

namespace {

uint32_t Echo(uint32_t code, const void* block) {
    uint32_t first = 0;
    std::memcpy(&first, block, 3);
    return code << 24 | first;
}

uint16_t Low(uint32_t result) {
    return static_cast<uint16_t>(result);
}

template <typename Routine>
Routine Bound(HMODULE module, const char* name) {
    return reinterpret_cast<Routine>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

std::string PathField(const char (&path)[KORM_PATH_SIZE]) {
    return std::string(path, strnlen(path, sizeof path));
}

class Engine16Test : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(library_.module(), nullptr) << "KORMW32.DLL did not load: " << GetLastError();
    }

    template <typename Routine>
    Routine Export(const char* name) const {
        return Bound<Routine>(library_.module(), name);
    }

    KormLibrary library_;
};

TEST_F(Engine16Test, LoadsAgainAfterUnloading) {
    library_.Unload();
    EXPECT_EQ(GetModuleHandleA(KormLibrary::kFileName), nullptr);

    // The first registration was released, so the second one is accepted.
    const KormLibrary again;
    ASSERT_NE(again.module(), nullptr) << GetLastError();
    const auto use = Bound<decltype(&UseEmuSeg)>(again.module(), "UseEmuSeg");
    ASSERT_NE(use, nullptr);
    EXPECT_EQ(use(), uint32_t{KORM_REQ_USE_EMU_SEG} << 24);
}

TEST_F(Engine16Test, ScanFileHandsTheEngineTheShortPath) {
    const TempTree tree;
    tree.AddFile("a long file name.text", "content");
    const std::string longPath = tree.Path("a long file name.text");
    const std::string shortPath = ShortName(longPath);
    ASSERT_FALSE(shortPath.empty());
    ASSERT_NE(shortPath, longPath);

    KORM_ScanFileRecord file = {};
    longPath.copy(file.file.path, sizeof file.file.path - 1);
    file.file.kind = 0x0102;
    file.file.time = 0x0304;
    file.file.date = 0x0506;
    file.file.attributes = 0x20;
    file.file.size = 0x0708090A;
    file.file.options = 0x0B0C0D0E;
    file.count2to4 = 0x11121314;
    file.count5 = 0x15161718;
    const KORM_ScanFileRecord before = file;
    KORM_ScanReport report;
    std::memset(&report, 0xEE, sizeof report);

    const auto scanFile = Export<decltype(&KORM_ScanFile)>("KORM_ScanFile");
    ASSERT_NE(scanFile, nullptr);
    EXPECT_EQ(scanFile(&file, &report), Echo(KORM_REQ_SCAN_FILE, shortPath.c_str()));

    EXPECT_EQ(std::memcmp(&file, &before, sizeof file), 0) << "the caller's record changed";
    // The engine's copy of the FileRecord: the short path, every other field as given.
    KORM_ScanFileRecord seen;
    std::memcpy(&seen, report.bytes, sizeof seen);
    EXPECT_EQ(PathField(seen.file.path), shortPath);
    const auto* const seenTail = reinterpret_cast<const uint8_t*>(&seen) + KORM_PATH_SIZE;
    const auto* const givenTail = reinterpret_cast<const uint8_t*>(&before) + KORM_PATH_SIZE;
    EXPECT_TRUE(std::equal(seenTail, seenTail + sizeof seen - KORM_PATH_SIZE, givenTail));
    // The rest of the ScanReport is the block's own zero bytes: copied back whole.
    EXPECT_TRUE(std::all_of(report.bytes + sizeof seen, report.bytes + sizeof report.bytes,
                            [](uint8_t byte) { return byte == 0; }));
}

TEST_F(Engine16Test, RequestsWithoutABlockAndDriveRequests) {
    using NoArgument = uint32_t(KORM_API*)(void);
    const struct {
        const char* name;
        uint32_t code;
    } noBlock[] = {
        {"UseEmuSeg", KORM_REQ_USE_EMU_SEG},
        {"ForgetEmuSeg", KORM_REQ_FORGET_EMU_SEG},
        {"KORM_CloseLib", KORM_REQ_CLOSE},
    };
    for (const auto& c : noBlock) {
        SCOPED_TRACE(c.name);
        const auto routine = Export<NoArgument>(c.name);
        ASSERT_NE(routine, nullptr);
        // A null block reaches the engine as a null pointer, never read.
        EXPECT_EQ(routine(), c.code << 24);
    }

    using DriveArgument = uint32_t(KORM_API*)(uint32_t);
    const struct {
        const char* name;
        uint32_t code;
        uint32_t drive;
    } drives[] = {
        {"KORM_GetDriveType", KORM_REQ_DRIVE_TYPE, 0x00030201},
        {"KORM_GetDriveCompressedState", KORM_REQ_DRIVE_COMPRESSED, 0x00C0FFEE},
        {"KORM_ImmunizeBootSector", KORM_REQ_IMMUNIZE_BOOT, 0x80},
    };
    for (const auto& c : drives) {
        SCOPED_TRACE(c.name);
        const auto routine = Export<DriveArgument>(c.name);
        ASSERT_NE(routine, nullptr);
        // The block is the argument itself, low byte first.
        EXPECT_EQ(routine(c.drive), c.code << 24 | (c.drive & 0xFFFFFF));
    }
}

TEST_F(Engine16Test, FindFirstVirusHandsTheEngineTheSearchValue) {
    const auto findFirst = Export<decltype(&KORM_FindFirstVirus)>("KORM_FindFirstVirus");
    ASSERT_NE(findFirst, nullptr);
    for (const uint32_t search : {0x44332211u, 0u}) {
        SCOPED_TRACE(search);
        KORM_VirusEntry entry;
        std::memset(&entry, 0xEE, sizeof entry);
        ASSERT_EQ(findFirst(&entry, search), &entry);
        for (size_t index = 0; index < sizeof entry.bytes; ++index) {
            ASSERT_EQ(entry.bytes[index], static_cast<uint8_t>(search >> 8 * (index % 4))) << index;
        }
    }
}

TEST_F(Engine16Test, ScanPathReportsEveryFileOfATree) {
    const TempTree tree;
    tree.AddFile("first program.com", "a");
    tree.AddDirectory("sub folder");
    tree.AddFile("sub folder\\second.exe", "bb");
    const ProgressWindow window;
    KORM_ScanRequest request = {};
    tree.root().copy(request.path, sizeof request.path - 1);
    request.options = KORM_SCAN_RECURSE;
    request.window = window.handle();

    const auto scanPath = Export<decltype(&KORM_ScanPath)>("KORM_ScanPath");
    ASSERT_NE(scanPath, nullptr);
    // Every echoed result's low 16 bits are a path's first two bytes, far
    // above 8, so no file changes the verdict.
    EXPECT_EQ(scanPath(&request, 0), 1);

    const std::vector<ProgressMessage>& messages = window.messages();
    ASSERT_EQ(messages.size(), 2u);
    // The file kind is asked for by the bare name, which does not convert
    // from this folder and so reaches the engine as it stands.
    const struct {
        std::string path;
        const char* name;
        uint32_t size;
    } expected[] = {
        {tree.Path("first program.com"), "first program.com", 1},
        {tree.Path("sub folder\\second.exe"), "second.exe", 2},
    };
    for (size_t index = 0; index < messages.size(); ++index) {
        const ProgressMessage& message = messages[index];
        SCOPED_TRACE(expected[index].path);
        const std::string shortPath = ShortName(expected[index].path);
        ASSERT_FALSE(shortPath.empty());
        EXPECT_EQ(message.form, static_cast<WPARAM>(KORM_PROGRESS_SCAN));
        EXPECT_EQ(message.path, expected[index].path);
        EXPECT_EQ(message.kind, Low(Echo(KORM_REQ_FILE_KIND, expected[index].name)));
        EXPECT_EQ(message.result, Low(Echo(KORM_REQ_SCAN_FILE, shortPath.c_str())));
        EXPECT_EQ(message.size, expected[index].size);
        EXPECT_EQ(message.options, static_cast<uint32_t>(KORM_SCAN_RECURSE));
    }
}

// The current folder for the life of the object, then the one before.
class CurrentFolder {
public:
    explicit CurrentFolder(const std::string& folder) {
        const DWORD length = GetCurrentDirectoryA(sizeof previous_, previous_);
        EXPECT_TRUE(length != 0 && length < sizeof previous_);
        EXPECT_TRUE(SetCurrentDirectoryA(folder.c_str())) << folder;
    }
    ~CurrentFolder() { SetCurrentDirectoryA(previous_); }
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

private:
    char previous_[MAX_PATH] = {};
};

// Runs in the folder of the engine whose initialisation returns 0.
TEST(Engine16Refused, TheLibraryDoesNotLoad) {
    const struct {
        const char* what;
        bool emptyFolder;
    } cases[] = {
        {"the engine refuses", false},
        {"no engine in the current folder", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TempTree tree;
        const CurrentFolder folder(c.emptyFolder ? tree.root() : ".");
        const KormLibrary library;
        EXPECT_EQ(library.module(), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
        EXPECT_EQ(GetModuleHandleA(KormLibrary::kFileName), nullptr);
    }
}

}  // namespace
