// File kinds from the shipped engine, through the real library: the engine
// is loaded first by its full path, so the library's load of KORMW32X.DLL
// takes it rather than the fake engine beside the test program.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "korm_library.h"
#include "kormw32_reports.h"
#include "temp_tree.h"

namespace {

std::string WindowsPath(std::string path) {
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return "Z:" + path;
}

// Wine opens Linux's /proc/self/mem as a disk file, and a read at its start
// (address 0, never mapped) fails: a file that opens but cannot be read.
constexpr char kUnreadable[] = "Z:\\proc\\self\\mem";

bool OpensButFailsToRead(const char* path) {
    std::FILE* const file = std::fopen(path, "rb");
    if (file == nullptr) return false;
    char byte = 0;
    const bool failed = std::fread(&byte, 1, 1, file) == 0 && std::ferror(file) != 0;
    std::fclose(file);
    return failed;
}

TEST(FileKind, AFileWhoseFirstBytesCannotBeReadIsNeverPassedOver) {
    if (GetModuleHandleA("KORMW32X.DLL") != nullptr) GTEST_SKIP() << "another engine is loaded in this process";
    if (!OpensButFailsToRead(kUnreadable)) GTEST_SKIP() << kUnreadable << " opens and reads here, or does not open";
    const HMODULE engine = LoadLibraryA(WindowsPath(DEMO_ENGINE_PATH).c_str());
    ASSERT_NE(engine, nullptr) << GetLastError();
    KormLibrary library;
    ASSERT_NE(library.module(), nullptr) << GetLastError();

    TempTree tree;
    tree.AddFile("plain", "nothing of note");
    tree.AddFile("program", "MZ and the rest");
    const struct {
        std::string path;
        uint32_t kind;
    } cases[] = {
        {tree.Path("plain"), KORMX_KIND_OTHER},
        {tree.Path("program"), KORMX_KIND_EXE},
        // Not kind 13 as if its bytes had said nothing: a walk scans it and
        // hears that it cannot be read.
        {kUnreadable, KORMX_KIND_SYSTEM},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(library->IsExecFile(c.path.c_str(), nullptr) & 0xFFFF, c.kind) << c.path;
    }
    library.Unload();
    FreeLibrary(engine);
}

}  // namespace
