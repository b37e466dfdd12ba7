// Loading and unloading: the loader runs DllMain, which connects to the
// engine module or fails the load.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>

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

// Runs the probe with its arguments from folder and returns what it wrote.
std::string ProbeOutput(const std::string& folder, const std::string& arguments, DWORD& exitCode) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return "";
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    std::string command = "\"" + folder + kProbeFile + "\" " + arguments;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process = {};
    const bool started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(),
                                        &startup, &process);
    CloseHandle(writeEnd);
    std::string text;
    char buffer[512];
    DWORD got = 0;
    while (started && ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
    CloseHandle(readEnd);
    if (!started) return "";
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return text;
}

// The two numbers after name in the probe's output.
std::pair<unsigned long long, unsigned long long> Measured(const std::string& text, const std::string& name) {
    unsigned long long before = 0, after = 0;
    const size_t at = text.find(name + " ");
    if (at != std::string::npos) std::sscanf(text.c_str() + at + name.size(), "%llu %llu", &before, &after);
    return {before, after};
}

// A client that loads and unloads the library, with the shipped engine,
// again and again holds no more than after the first time: the same lowest
// free thread-local storage slot and handle, the same committed memory give
// or take a little (before, each cycle cost two slots, four handles and
// 38 KB). The 10,000-cycle figure is in scripts/bench.
TEST(Loading, EveryUnloadGivesBackWhatTheLoadTook) {
    const std::string from = ProgramFolder();
    const TempTree client;
    for (const char* file : {kProbeFile, KormLibrary::kFileName}) {
        ASSERT_TRUE(CopyFileA((from + file).c_str(), client.Path(file).c_str(), FALSE)) << file;
    }
    std::string engine = "Z:" DEMO_ENGINE_PATH;
    for (char& c : engine) {
        if (c == '/') c = '\\';
    }
    ASSERT_TRUE(CopyFileA(engine.c_str(), client.Path(kEngineFile).c_str(), FALSE)) << engine;
    DWORD exitCode = ~0u;
    const std::string text = ProbeOutput(client.root(), "300", exitCode);
    ASSERT_EQ(exitCode, 0u) << text;
    const auto slot = Measured(text, "slot");
    EXPECT_EQ(slot.second, slot.first) << text;
    const auto handle = Measured(text, "handle");
    EXPECT_LE(handle.second, handle.first + 4 * 4) << text;  // four handles, not four a cycle
    const auto committed = Measured(text, "committed");
    EXPECT_LE(committed.second, committed.first + 256 * 1024) << text;  // 11 MB before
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
