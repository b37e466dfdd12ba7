// Loading and unloading: the loader runs DllMain, which connects to the
// engine module or fails the load.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "fake_engine/fake_engine_api.h"
#include "korm_library.h"
#include "temp_tree.h"

namespace {

constexpr char kEngineFile[] = "KORMW32X.DLL";
constexpr char kProbeFile[] = "korm_load_probe.exe";

std::string ProgramFolder() {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    const std::string program(path, length);
    return program.substr(0, program.rfind('\\') + 1);
}

// Runs the probe from folder, which is also its current directory.
DWORD RunProbe(const std::string& folder) {
    std::string command = "\"" + folder + kProbeFile + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.c_str(), &startup, &process)) {
        ADD_FAILURE() << "the probe did not start: " << GetLastError();
        return ~0u;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = ~0u;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return exitCode;
}

TEST(Loading, NeedsAReachableEngineModule) {
    const std::string from = ProgramFolder();
    const struct {
        const char* what;
        const char* engine;  // relative to the program folder; null: none
        DWORD exitCode;
    } cases[] = {
        // The library was found; its entry point refused the load.
        {"no engine module", nullptr, ERROR_DLL_INIT_FAILED},
        {"no dispatch routine", "partial_engine\\KORMW32X.DLL", ERROR_DLL_INIT_FAILED},
        {"the fake engine", kEngineFile, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TempTree client;
        for (const char* file : {kProbeFile, KormLibrary::kFileName}) {
            ASSERT_TRUE(CopyFileA((from + file).c_str(), client.Path(file).c_str(), FALSE)) << file;
        }
        if (c.engine != nullptr) {
            ASSERT_TRUE(CopyFileA((from + c.engine).c_str(), client.Path(kEngineFile).c_str(), FALSE));
        }
        EXPECT_EQ(RunProbe(client.root()), c.exitCode);
    }
}

TEST(Loading, FailsWhenTheEngineRefusesAndLetsTheEngineGo) {
    {
        const FakeEngineApi engine;
        ASSERT_TRUE(engine.Loaded());
        engine.RefuseInit(1);
        const KormLibrary library;
        EXPECT_EQ(library.module(), nullptr);
        EXPECT_EQ(GetModuleHandleA(KormLibrary::kFileName), nullptr);
        EXPECT_EQ(engine.InitCount(), 1u);
    }
    // Ours was the last reference: the failed registration kept none.
    EXPECT_EQ(GetModuleHandleA(kEngineFile), nullptr);
}

TEST(Loading, FreeLibraryUnloadsTheEngine) {
    ASSERT_EQ(GetModuleHandleA(kEngineFile), nullptr);
    KormLibrary library;
    ASSERT_NE(library.module(), nullptr);
    EXPECT_NE(GetModuleHandleA(kEngineFile), nullptr);
    library.Unload();
    EXPECT_EQ(GetModuleHandleA(KormLibrary::kFileName), nullptr);
    EXPECT_EQ(GetModuleHandleA(kEngineFile), nullptr);

    // And it comes back with a fresh connection.
    const KormLibrary again;
    ASSERT_NE(again.module(), nullptr);
    const FakeEngineApi engine;
    EXPECT_EQ(engine.InitCount(), 1u);
}

}  // namespace
