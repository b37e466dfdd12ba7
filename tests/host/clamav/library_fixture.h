// What the backend tests share: the samples and daemons of the whole
// program, the library attached as the loader would, single scans, walks
// with a window that records each result, and kormscan beside the program.
#pragma once

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "clamd_daemon.h"
#include "demo/test_files.h"
#include "kormw32_reports.h"
#include "kormw32.h"

namespace korm::clamav::test {

using demo::test::TempTree;
using demo::test::WriteFile;

inline constexpr char kEicarName[] = "Korm.Test.Eicar.UNOFFICIAL";
inline constexpr char kBodyName[] = "Korm.Test.Body.UNOFFICIAL";
inline constexpr char kLogicalName[] = "Korm.Test.Logical.UNOFFICIAL";

// The samples, the databases and one daemon for the whole program.
struct Shared {
    TempTree tree;
    fs::path files;
    fs::path database;
    std::unique_ptr<ClamdDaemon> daemon;
    // For bytes in memory: EICAR as a body signature.
    fs::path bytesDatabase;
    std::unique_ptr<ClamdDaemon> bytesDaemon;
};
extern Shared* g_shared;

template <std::size_t N>
inline void SetText(char (&field)[N], const std::string& text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

inline KORMX_EngineInfo Info() {
    KORMX_EngineInfo info;
    std::memset(&info, 0xEE, sizeof info);
    KORM_GetInfo(reinterpret_cast<KORM_EngineInfo*>(&info));
    return info;
}

inline uint32_t Open(const std::string& path) {
    KORM_OpenParams params = {};
    SetText(params.path, path);
    return KORM_OpenLib(&params);
}

struct Scanned {
    uint32_t result;
    std::string name;
    KORMX_ScanReport report;
};

inline Scanned ScanOne(const std::string& path) {
    KORM_ScanFileRecord record = {};
    SetText(record.file.path, path);
    KORMX_ScanReport report;
    std::memset(&report, 0xEE, sizeof report);
    const uint32_t result = KORM_ScanFile(&record, reinterpret_cast<KORM_ScanReport*>(&report));
    const std::size_t length = strnlen(report.virusName, sizeof report.virusName);
    return {result, std::string(report.virusName, length), report};
}

// A library attached as the loader would, the engine module beside this
// program, and a settings file there that a test may write.
class Library : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(g_shared, nullptr);
        ASSERT_EQ(KORM_HostEntry(&module_, 1, nullptr), 1u);
    }
    void TearDown() override {
        KORM_CloseLib();
        KORM_HostEntry(&module_, 0, nullptr);
        std::error_code ignored;
        fs::remove(SettingsFile(), ignored);
    }

    static fs::path SettingsFile() { return fs::path(KORM_ENGINE_FOLDER) / "KORMW32X.INI"; }
    static void WriteSettings(const std::string& text) { WriteFile(SettingsFile(), text); }
    static std::string File(const char* name) { return (g_shared->files / name).string(); }

    int module_ = 0;
};

// A window that records each file's result, and may act on a message.
class ResultWindow {
public:
    ResultWindow() : handle_(KORM_HostCreateWindow(&ResultWindow::Procedure, this)) {}
    ~ResultWindow() { KORM_HostDestroyWindow(handle_); }
    ResultWindow(const ResultWindow&) = delete;
    ResultWindow& operator=(const ResultWindow&) = delete;

    uint32_t handle() const { return handle_; }
    std::map<std::string, uint16_t> results;
    std::map<std::string, uint32_t> codes;  // the engine's code for each unreadable file
    // The daemons lost and found again, as the reports tell them.
    std::vector<std::pair<uint8_t, std::string>> daemons;
    std::function<void()> onMessage;

private:
    static intptr_t Procedure(uint32_t, uint32_t message, uintptr_t wParam, intptr_t lParam, void* context) {
        auto& self = *static_cast<ResultWindow*>(context);
        if (message != KORM_HostRegisterWindowMessage(KORM_BANNER) || wParam != KORM_PROGRESS_SCAN) return 0;
        const auto& progress = *reinterpret_cast<const KORM_ScanProgress*>(lParam);
        const std::string name = fs::path(progress.file.file.path).filename().string();
        self.results[name] = progress.result;
        KORMX_ScanReport report;
        std::memcpy(&report, &progress.report, sizeof report);
        if (progress.result == KORMX_SCAN_UNREADABLE) self.codes[name] = report.engineCode;
        if (report.daemonEvent != KORMX_DAEMON_NONE) {
            self.daemons.emplace_back(report.daemonEvent,
                                      std::string(report.daemonAddress, strnlen(report.daemonAddress, sizeof report.daemonAddress)));
        }
        if (self.onMessage) self.onMessage();
        return 0;
    }

    uint32_t handle_;
};

inline uint16_t Walk(const fs::path& root, const ResultWindow& window) {
    KORM_ScanRequest request = {};
    SetText(request.path, root.string());
    request.options = KORM_SCAN_RECURSE | KORM_SCAN_ALL_KINDS;
    request.window = window.handle();
    return KORM_ScanPath(&request, 0);
}

struct KormscanRun {
    int status;
    std::string out;
    std::string err;
};

// A shell command with its output caught.
inline KormscanRun RunShell(const std::string& command) {
    TempTree output;
    const std::string caught =
        "( " + command + " ) >" + (output / "out").string() + " 2>" + (output / "err").string();
    const int status = std::system(caught.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, demo::test::ReadFile(output / "out"),
            demo::test::ReadFile(output / "err")};
}

// kormscan beside this program, so that its engine reads the settings file here.
inline KormscanRun Kormscan(const std::string& arguments) {
    return RunShell(std::string(KORM_ENGINE_FOLDER) + "/kormscan " + arguments);
}

}  // namespace korm::clamav::test
