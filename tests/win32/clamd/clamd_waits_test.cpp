// The clamd backend's waits under Wine, over Winsock: a listener of the
// test's own whose queue is full, and a daemon of the test's own that
// answers the session's PING and VERSION and then nothing.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "kormw32_reports.h"
#include "korm_library.h"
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

    static std::string SettingsFile() {
        char name[MAX_PATH];
        const DWORD length = GetModuleFileNameA(nullptr, name, sizeof name);
        std::string path(name, length);
        return path.substr(0, path.find_last_of('\\') + 1) + "KORMW32X.INI";
    }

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
    std::atomic<Clock::time_point::rep> abortedAt{0};
    const auto abortScan = library_->AbortScan;
    std::thread aborter([&] {
        std::this_thread::sleep_for(milliseconds(500));
        abortedAt = Clock::now().time_since_epoch().count();
        abortScan();
    });
    KORM_ScanRequest request = {};
    const std::string root = tree.root();
    std::memcpy(request.path, root.c_str(), std::min(root.size(), sizeof request.path - 1));
    request.options = KORM_SCAN_RECURSE | KORM_SCAN_ALL_KINDS;
    const uint16_t verdict = library_->ScanPath(&request, 0);
    const Clock::time_point ended = Clock::now();
    aborter.join();
    const Clock::time_point aborted{Clock::duration(abortedAt.load())};
    // Still waiting on the daemon when the abort came, and ended by it.
    EXPECT_GE(ended, aborted);
    EXPECT_LT(ended - aborted, seconds(1));
    EXPECT_EQ(verdict, KORMX_SCAN_UNREADABLE);
}

}  // namespace
