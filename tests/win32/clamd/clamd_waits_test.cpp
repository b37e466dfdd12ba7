// The clamd backend's waits under Wine, over Winsock: a listener of the
// test's own whose queue is full, a daemon of the test's own that answers
// the session's PING and VERSION and then nothing, and real daemons of the
// run's own stopped and killed by their process ids.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "kormw32_reports.h"
#include "korm_library.h"
#include "settings_file.h"
#include "temp_tree.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

class Winsock {
public:
    Winsock() { ok_ = WSAStartup(MAKEWORD(2, 2), &data_) == 0; }
    ~Winsock() {
        if (ok_) WSACleanup();
    }
    bool ok() const { return ok_; }

private:
    WSADATA data_{};
    bool ok_ = false;
};

// A loopback listener on a free port.
SOCKET Listen(int backlog, int& port) {
    const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, backlog) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        closesocket(listener);
        return INVALID_SOCKET;
    }
    port = ntohs(address.sin_port);
    return listener;
}

// Answers one session's PING and VERSION, then reads and never answers,
// on every connection, until it is ended.
class SilentDaemon {
public:
    SilentDaemon() : listener_(Listen(16, port_)) {
        if (listener_ != INVALID_SOCKET) thread_ = std::thread([this] { Serve(); });
    }
    ~SilentDaemon() {
        ended_ = true;
        closesocket(listener_);
        if (thread_.joinable()) thread_.join();
        for (const SOCKET client : clients_) closesocket(client);
    }
    SilentDaemon(const SilentDaemon&) = delete;
    SilentDaemon& operator=(const SilentDaemon&) = delete;

    bool ready() const { return listener_ != INVALID_SOCKET; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    void Serve() {
        std::vector<std::string> pending;
        while (!ended_) {
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(listener_, &readable);
            for (const SOCKET client : clients_) FD_SET(client, &readable);
            timeval slice = {0, 50 * 1000};
            if (select(0, &readable, nullptr, nullptr, &slice) <= 0) continue;
            if (FD_ISSET(listener_, &readable)) {
                const SOCKET client = accept(listener_, nullptr, nullptr);
                if (client != INVALID_SOCKET) {
                    clients_.push_back(client);
                    pending.emplace_back();
                }
            }
            for (std::size_t at = 0; at < clients_.size(); ++at) {
                if (!FD_ISSET(clients_[at], &readable)) continue;
                char bytes[4096];
                const int got = recv(clients_[at], bytes, sizeof bytes, 0);
                if (got > 0) Answer(clients_[at], pending[at].append(bytes, got));
            }
        }
    }
    // The commands before the first scan, answered as a daemon would.
    static void Answer(SOCKET client, std::string& seen) {
        static const char kPing[] = "zIDSESSION\0zPING";
        static const char kVersion[] = "zVERSION";
        if (seen == std::string(kPing, sizeof kPing)) send(client, "1: PONG", 8, 0);
        if (seen == std::string(kPing, sizeof kPing) + std::string(kVersion, sizeof kVersion)) {
            send(client, "2: ClamAV 1.4.6/1/Thu Dec 31 00:00:00 2026", 43, 0);
        }
    }

    int port_ = 0;
    SOCKET listener_;
    std::vector<SOCKET> clients_;
    std::atomic<bool> ended_{false};
    std::thread thread_;
};

class ClamdWaitsUnderWine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(winsock_.ok());
        ASSERT_NE(library_.module(), nullptr);
        openLib_ = reinterpret_cast<decltype(&KORM_OpenLib)>(
            reinterpret_cast<void*>(GetProcAddress(library_.module(), "KORM_OpenLib")));
        closeLib_ = reinterpret_cast<decltype(&KORM_CloseLib)>(
            reinterpret_cast<void*>(GetProcAddress(library_.module(), "KORM_CloseLib")));
        ASSERT_NE(openLib_, nullptr);
        ASSERT_NE(closeLib_, nullptr);
    }
    void TearDown() override {
        if (closeLib_ != nullptr) closeLib_();
        DeleteFileA(SettingsFile().c_str());
    }

    uint32_t OpenWith(const std::string& settings) const {
        std::ofstream(SettingsFile()) << settings;
        KORM_OpenParams params = {};
        return openLib_(&params);
    }

    // A recursive scan of root that KORM_AbortScan ends half a second in:
    // its verdict, and how long it went on after the abort.
    struct AbortedScan {
        uint16_t verdict;
        Clock::duration afterAbort;
    };
    AbortedScan ScanAbortedAfterHalfASecond(const std::string& root) {
        std::atomic<Clock::time_point::rep> abortedAt{0};
        const auto abortScan = library_->AbortScan;
        std::thread aborter([&] {
            std::this_thread::sleep_for(milliseconds(500));
            abortedAt = Clock::now().time_since_epoch().count();
            abortScan();
        });
        KORM_ScanRequest request = {};
        std::memcpy(request.path, root.c_str(), std::min(root.size(), sizeof request.path - 1));
        request.options = KORM_SCAN_RECURSE | KORM_SCAN_ALL_KINDS;
        const uint16_t verdict = library_->ScanPath(&request, 0);
        const Clock::time_point ended = Clock::now();
        aborter.join();
        return {verdict, ended - Clock::time_point{Clock::duration(abortedAt.load())}};
    }

    static std::string SettingsFile() { return korm::test::EngineSettingsFile(); }

    Winsock winsock_;
    KormLibrary library_;
    decltype(&KORM_OpenLib) openLib_ = nullptr;
    decltype(&KORM_CloseLib) closeLib_ = nullptr;
};

// clamd_timeout bounds connecting: a listener whose queue is full fails
// the open after it.
TEST_F(ClamdWaitsUnderWine, AFullBacklogIsBoundedByTheTimeout) {
    int port = 0;
    const SOCKET listener = Listen(0, port);
    ASSERT_NE(listener, INVALID_SOCKET);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u_short>(port));
    std::vector<SOCKET> fillers;
    for (int filler = 0; filler < 8; ++filler) {
        const SOCKET fd = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        u_long nonBlocking = 1;
        ioctlsocket(fd, FIONBIO, &nonBlocking);
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fillers.push_back(fd);
    }
    Sleep(200);
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(OpenWith("clamd = 127.0.0.1:" + std::to_string(port) + "\r\nclamd_timeout = 1\r\n"),
              uint32_t{KORMX_OPEN_CLAMD_AWAY});
    EXPECT_LT(Clock::now() - start, seconds(4));
    for (const SOCKET fd : fillers) closesocket(fd);
    closesocket(listener);
}

// A daemon that stops answering while a walk waits on it: KORM_AbortScan
// ends the wait at once, though clamd_timeout is 120 s, and the file in
// hand is not clean.
TEST_F(ClamdWaitsUnderWine, AbortEndsTheWaitOnAStalledDaemonWithinASecond) {
    const SilentDaemon daemon;
    ASSERT_TRUE(daemon.ready());
    ASSERT_EQ(OpenWith("clamd = " + daemon.Address() + "\r\n"), uint32_t{KORMX_OPEN_DONE});
    TempTree tree;
    tree.AddFile("a.txt", "plain text");
    tree.AddFile("b.txt", "plain text");
    const AbortedScan scan = ScanAbortedAfterHalfASecond(tree.root());
    // Still waiting on the daemon when the abort came, and ended by it.
    EXPECT_GE(scan.afterAbort, Clock::duration::zero());
    EXPECT_LT(scan.afterAbort, seconds(1));
    EXPECT_EQ(scan.verdict, KORMX_SCAN_UNREADABLE);
}

// Two real daemons of the run (with_clamd.sh twice): the first, which the
// tests stop and kill, and the second.
std::string Port(const char* variable) {
    const char* const port = std::getenv(variable);
    return port != nullptr ? port : "";
}

// A signal to a process of the Linux side, by its id: Wine starts a Linux
// program as it starts its own.
bool SignalProcess(const std::string& pid, const char* signal) {
    std::string command = "sh -c \"kill -s " + std::string(signal) + " " + pid + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started = {};
    if (!CreateProcessA("Z:\\bin\\sh", command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &started)) {
        return false;
    }
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return true;
}

// The process's state letter ('T' stopped, 'Z' ended), 0 when it is gone.
char ProcessState(const std::string& pid) {
    std::ifstream in("Z:\\proc\\" + pid + "\\stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t name = stat.rfind(") ");
    return name == std::string::npos || name + 2 >= stat.size() ? '\0' : stat[name + 2];
}

// Until the process is in one of the states (bounded).
bool Reaches(const std::string& pid, const std::string& states) {
    for (int attempt = 0; attempt < 500; ++attempt) {
        if (states.find(ProcessState(pid)) != std::string::npos) return true;
        Sleep(10);
    }
    return false;
}

class DaemonsUnderWine : public ClamdWaitsUnderWine {
protected:
    void SetUp() override {
        ClamdWaitsUnderWine::SetUp();
        ASSERT_NE(firstPid_, "") << "run through with_clamd.sh twice";
        ASSERT_NE(secondPid_, "");
    }

    // The file's result and report, scanned by the library.
    uint32_t ScanOne(const std::string& path, KORMX_ScanReport& report) const {
        KORM_ScanFileRecord record = {};
        std::memcpy(record.file.path, path.c_str(), std::min(path.size(), sizeof record.file.path - 1));
        std::memset(&report, 0, sizeof report);
        return library_->ScanFile(&record, reinterpret_cast<KORM_ScanReport*>(&report));
    }

    const std::string first_ = "127.0.0.1:" + Port("KORM_FIRST_CLAMD_PORT");
    const std::string second_ = "127.0.0.1:" + Port("KORM_CLAMD_PORT");
    const std::string firstPid_ = Port("KORM_FIRST_CLAMD_PID");
    const std::string secondPid_ = Port("KORM_CLAMD_PID");
};

// The first daemon killed while it holds a request (stopped first, so that
// the request is surely in it): the file is judged again on the second,
// the loss is told once with the address, and every file is judged.
TEST_F(DaemonsUnderWine, AFileThatADaemonKilledMidRequestHadIsJudgedOnTheOther) {
    ASSERT_EQ(OpenWith("clamd = " + first_ + ", " + second_ + "\r\nclamd_sessions = 1\r\n"),
              uint32_t{KORMX_OPEN_DONE});
    ASSERT_NE(ProcessState(firstPid_), '\0');
    TempTree tree;
    for (int file = 0; file < 8; ++file) tree.AddFile("f" + std::to_string(file) + ".txt", "plain text");
    KORMX_ScanReport report;
    for (int file = 0; file < 3; ++file) {
        EXPECT_EQ(ScanOne(tree.Path("f" + std::to_string(file) + ".txt"), report), uint32_t{KORMX_SCAN_CLEAN});
        EXPECT_EQ(report.daemonEvent, KORMX_DAEMON_NONE);
    }
    ASSERT_TRUE(SignalProcess(firstPid_, "STOP"));
    ASSERT_TRUE(Reaches(firstPid_, "T"));
    uint32_t inHand = 0;
    KORMX_ScanReport inHandReport;
    std::thread scan([&] { inHand = ScanOne(tree.Path("f3.txt"), inHandReport); });
    // Time for the request to reach the stopped daemon; were it later, the
    // daemon would refuse it as gone, and the file goes over all the same.
    Sleep(300);
    ASSERT_TRUE(SignalProcess(firstPid_, "KILL"));
    ASSERT_TRUE(Reaches(firstPid_, std::string("ZX") + '\0'));
    scan.join();
    EXPECT_EQ(inHand, uint32_t{KORMX_SCAN_CLEAN});
    EXPECT_EQ(inHandReport.daemonEvent, KORMX_DAEMON_LOST);
    EXPECT_STREQ(inHandReport.daemonAddress, first_.c_str());
    for (int file = 4; file < 8; ++file) {
        EXPECT_EQ(ScanOne(tree.Path("f" + std::to_string(file) + ".txt"), report), uint32_t{KORMX_SCAN_CLEAN});
        EXPECT_EQ(report.daemonEvent, KORMX_DAEMON_NONE);
    }
}

// A real daemon stopped by SIGSTOP while a walk waits on its answer:
// KORM_AbortScan ends the wait within a second, the file in hand is not
// clean, and the daemon is not taken for lost.
TEST_F(DaemonsUnderWine, AbortEndsTheWaitOnAStoppedDaemonWithinASecond) {
    ASSERT_EQ(OpenWith("clamd = " + second_ + "\r\n"), uint32_t{KORMX_OPEN_DONE});
    TempTree tree;
    tree.AddFile("a.txt", "plain text");
    tree.AddFile("b.txt", "plain text");
    ASSERT_TRUE(SignalProcess(secondPid_, "STOP"));
    ASSERT_TRUE(Reaches(secondPid_, "T"));
    const AbortedScan scan = ScanAbortedAfterHalfASecond(tree.root());
    ASSERT_TRUE(SignalProcess(secondPid_, "CONT"));
    ASSERT_TRUE(Reaches(secondPid_, "SR"));
    EXPECT_GE(scan.afterAbort, Clock::duration::zero());
    EXPECT_LT(scan.afterAbort, seconds(1));
    EXPECT_EQ(scan.verdict, KORMX_SCAN_UNREADABLE);
    // The daemon answers again, and nothing was told of it.
    KORMX_ScanReport report;
    EXPECT_EQ(ScanOne(tree.Path("a.txt"), report), uint32_t{KORMX_SCAN_CLEAN});
    EXPECT_EQ(report.daemonEvent, KORMX_DAEMON_NONE);
}

}  // namespace
