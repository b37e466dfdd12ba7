// Daemons that die, stall, refuse or could not read a file, each the test's
// own, started and ended by process id: kormscan over several of them and
// the library's waits on one.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "library_fixture.h"

namespace korm::clamav::test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// count files in four folders of root, so that four batches share them,
// EICAR in every tenth where asked; the names of those.
std::set<std::string> MakeTree(const fs::path& root, int count, bool withEicar = true) {
    const std::string eicar = demo::test::ReadFile(g_shared->files / "eicar.com");
    std::set<std::string> infected;
    for (int i = 0; i < count; ++i) {
        const std::string name = "f" + std::to_string(i) + ".txt";
        const bool bad = withEicar && i % 10 == 3;
        WriteFile(root / ("d" + std::to_string(i % 4)) / name, bad ? eicar : "plain text " + std::to_string(i) + "\n");
        if (bad) infected.insert(name);
    }
    return infected;
}

// The test's end of the held engine's read hold: each byte written lets
// one file through. Kept open, so bytes wait for the engine.
class ReadHold {
public:
    explicit ReadHold(const fs::path& pipe) : path_(pipe.string()) {
        if (mkfifo(path_.c_str(), 0600) == 0) fd_ = open(path_.c_str(), O_RDWR | O_CLOEXEC);
    }
    ~ReadHold() {
        if (fd_ >= 0) close(fd_);
    }
    ReadHold(const ReadHold&) = delete;
    ReadHold& operator=(const ReadHold&) = delete;

    bool Let(std::size_t files) const {
        const std::string bytes(files, 'x');
        return fd_ >= 0 && write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    // Until the engine took every byte let through (bounded).
    bool Taken() const {
        for (int attempt = 0; attempt < 1000; ++attempt) {
            int left = -1;
            if (ioctl(fd_, FIONREAD, &left) == 0 && left == 0) return true;
            std::this_thread::sleep_for(milliseconds(10));
        }
        return false;
    }
    std::string Setting() const { return "KORMX_TEST_HOLD_READ=" + path_; }

private:
    std::string path_;
    int fd_ = -1;
};

// The held kormscan, its output in files of the test's folder; ended by its
// process id whatever happened.
class HeldKormscan {
public:
    HeldKormscan(const fs::path& folder, const std::string& setting, std::vector<std::string> args)
        : out_(folder / "out"), err_(folder / "err") {
        std::vector<std::string> command{"/usr/bin/env", setting, KORMSCAN_HELD_PATH};
        command.insert(command.end(), args.begin(), args.end());
        std::fflush(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            if (!std::freopen(out_.c_str(), "w", stdout) || !std::freopen(err_.c_str(), "w", stderr)) _exit(127);
            std::vector<char*> argv;
            for (std::string& arg : command) argv.push_back(arg.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~HeldKormscan() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    HeldKormscan(const HeldKormscan&) = delete;
    HeldKormscan& operator=(const HeldKormscan&) = delete;

    pid_t pid() const { return pid_; }
    // Its exit status, or -1 when it had not ended within the time.
    int Finish(seconds within) {
        const Clock::time_point end = Clock::now() + within;
        while (pid_ > 0 && Clock::now() < end) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(milliseconds(5));
        }
        return -1;
    }
    std::string Out() const { return demo::test::ReadFile(out_); }
    std::string Err() const { return demo::test::ReadFile(err_); }

    // Whether a thread of it waits in poll, as the backend does on a daemon.
    bool WaitsInPoll() const {
        std::error_code error;
        for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid_) + "/task", error)) {
            std::ifstream in(task.path() / "syscall");
            long number = -1;
            if (in >> number && (number == SYS_poll || number == SYS_ppoll)) return true;
        }
        return false;
    }

private:
    fs::path out_;
    fs::path err_;
    pid_t pid_ = -1;
};

// The file records of kormscan's JSON: each file's name and results, in order.
std::map<std::string, std::vector<int>> FileResults(const std::string& json) {
    static const std::regex kFile(R"re(\{"type":"file","path":"[^"]*/([^"/]*)".*?"result":(\d+))re");
    std::map<std::string, std::vector<int>> results;
    for (std::sregex_iterator at(json.begin(), json.end(), kFile), end; at != end; ++at) {
        results[(*at)[1]].push_back(std::stoi((*at)[2]));
    }
    return results;
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

class Daemons : public Library {
protected:
    void SetUp() override {
        Library::SetUp();
        ASSERT_TRUE(fs::exists(KORMSCAN_HELD_PATH)) << KORMSCAN_HELD_PATH;
    }
    TempTree folder;
};

// -j 4 over two daemons, one killed by its process id while files are under
// way: every file is judged once, on the other daemon when the first went
// away, nothing unreadable, and the loss is told once with its address.
TEST_F(Daemons, KormscanOverTwoDaemonsGoesOnWhenOneIsKilled) {
    ClamdDaemon first(folder / "first", g_shared->database);
    ClamdDaemon second(folder / "second", g_shared->database);
    ASSERT_TRUE(first.Start());
    ASSERT_TRUE(second.Start());
    const std::set<std::string> infected = MakeTree(folder / "tree", 120);
    const ReadHold hold(folder / "hold");
    HeldKormscan scan(folder.root(), hold.Setting(),
                      {"--json", "-r", "-j", "4", "--clamd", first.Socket() + "," + second.Socket(),
                       (folder / "tree").string()});
    ASSERT_TRUE(hold.Let(40));
    ASSERT_TRUE(hold.Taken());
    first.Stop();
    ASSERT_TRUE(hold.Let(1000));
    const int status = scan.Finish(seconds(60));
    const std::string out = scan.Out(), err = scan.Err();
    EXPECT_EQ(status, 1) << out << err;

    const std::map<std::string, std::vector<int>> results = FileResults(out);
    EXPECT_EQ(results.size(), 120u) << out;
    for (const auto& [name, seen] : results) {
        ASSERT_EQ(seen.size(), 1u) << name;
        EXPECT_EQ(seen[0], infected.count(name) != 0 ? 6 : 1) << name;
    }
    EXPECT_EQ(Count(err, "clamd " + first.Socket() + ": lost"), 1u) << err;
    EXPECT_EQ(Count(err, second.Socket()), 0u) << err;
    EXPECT_EQ(Count(out, "{\"type\":\"daemon\",\"address\":\"" + first.Socket() + "\",\"event\":\"lost\"}"), 1u)
        << out;
    EXPECT_EQ(Count(out, "\"type\":\"daemon\""), 1u) << out;
}

// Both daemons gone: the scan ends as an engine failure, told once, the
// files no daemon was left for counted and never clean.
TEST_F(Daemons, KormscanWithNoDaemonLeftEndsAsAnEngineFailure) {
    ClamdDaemon only(folder / "only", g_shared->database);
    ASSERT_TRUE(only.Start());
    MakeTree(folder / "tree", 40, false);
    const ReadHold hold(folder / "hold");
    HeldKormscan scan(folder.root(), hold.Setting(), {"-r", "-j", "2", "--clamd", only.Socket(), (folder / "tree").string()});
    ASSERT_TRUE(hold.Let(5));
    ASSERT_TRUE(hold.Taken());
    only.Stop();
    ASSERT_TRUE(hold.Let(1000));
    const int status = scan.Finish(seconds(60));
    const std::string out = scan.Out(), err = scan.Err();
    EXPECT_EQ(status, 5) << out << err;
    EXPECT_EQ(Count(err, "no daemon answers"), 1u) << err;
    EXPECT_LE(Count(out, "\tclean\n"), 5u) << out;
    EXPECT_EQ(Count(out, "\tunreadable\n"), 0u) << out;
    EXPECT_NE(out.find("engine failure: no clamd daemon answers"), std::string::npos) << out;
}

// A daemon stopped by SIGSTOP while batches wait on its answers: Ctrl-C
// ends them all at once, though clamd_timeout would wait 120 s. The files
// in hand are not clean, and no daemon is taken for lost.
TEST_F(Daemons, CtrlCEndsTheWaitsOnAStalledDaemonWithinASecond) {
    ClamdDaemon stalled(folder / "stalled", g_shared->database);
    ASSERT_TRUE(stalled.Start());
    MakeTree(folder / "tree", 40, false);
    const ReadHold hold(folder / "hold");
    HeldKormscan scan(folder.root(), hold.Setting(), {"-r", "-j", "4", "--clamd", stalled.Socket(), (folder / "tree").string()});
    ASSERT_TRUE(hold.Let(4));
    ASSERT_TRUE(hold.Taken());
    stalled.Signal(SIGSTOP);
    ASSERT_TRUE(hold.Let(1000));
    bool waiting = false;
    for (int attempt = 0; attempt < 500 && !(waiting = scan.WaitsInPoll()); ++attempt) {
        std::this_thread::sleep_for(milliseconds(10));
    }
    ASSERT_TRUE(waiting);
    // Let every batch reach its wait.
    std::this_thread::sleep_for(milliseconds(300));
    const Clock::time_point stopped = Clock::now();
    kill(scan.pid(), SIGINT);
    const int status = scan.Finish(seconds(30));
    const auto took = Clock::now() - stopped;
    stalled.Stop();
    const std::string out = scan.Out(), err = scan.Err();
    EXPECT_LT(took, seconds(1)) << out << err;
    EXPECT_EQ(status, 2) << out << err;
    EXPECT_NE(out.find("interrupted\n"), std::string::npos) << out;
    EXPECT_GE(Count(out, "\tunreadable\n"), 1u) << out;
    EXPECT_EQ(Count(err, "lost"), 0u) << err;
    EXPECT_EQ(Count(err, "no daemon"), 0u) << err;
}

// A listener of the test's own that never accepts, its queue full.
class FullListener {
public:
    // A Unix socket at path, or TCP on loopback when path is empty.
    explicit FullListener(const std::string& path) {
        sockaddr_storage address = {};
        socklen_t length = 0;
        if (path.empty()) {
            auto& inet = reinterpret_cast<sockaddr_in&>(address);
            inet.sin_family = AF_INET;
            inet.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof inet;
        } else {
            auto& unix = reinterpret_cast<sockaddr_un&>(address);
            unix.sun_family = AF_UNIX;
            std::snprintf(unix.sun_path, sizeof unix.sun_path, "%s", path.c_str());
            length = sizeof unix;
        }
        const sockaddr* const at = reinterpret_cast<const sockaddr*>(&address);
        listener_ = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (bind(listener_, at, length) != 0 || listen(listener_, 0) != 0) return;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(reinterpret_cast<sockaddr_in&>(address).sin_port);
        // Connections that nobody accepts, until the queue refuses more.
        for (int filler = 0; filler < 8; ++filler) {
            const int fd = socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            fillers_.push_back(fd);
            if (connect(fd, at, length) != 0 && errno == EAGAIN) break;
        }
        ready_ = true;
    }
    ~FullListener() {
        for (const int fd : fillers_) close(fd);
        close(listener_);
    }
    FullListener(const FullListener&) = delete;
    FullListener& operator=(const FullListener&) = delete;

    bool ready() const { return ready_; }
    std::string Tcp() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    int listener_ = -1;
    std::vector<int> fillers_;
    int port_ = 0;
    bool ready_ = false;
};

// clamd_timeout bounds connecting: a listener whose queue is full fails the
// open after it, over a Unix socket and over TCP, and a daemon that gave way
// to one after the open leaves a file unreadable after it, never clean.
TEST_F(Daemons, AFullBacklogIsBoundedByTheTimeout) {
    const FullListener unix((folder / "full.sock").string());
    const FullListener tcp("");
    ASSERT_TRUE(unix.ready());
    ASSERT_TRUE(tcp.ready());
    for (const std::string& address : {(folder / "full.sock").string(), tcp.Tcp()}) {
        WriteSettings("clamd = " + address + "\nclamd_timeout = 1\n");
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(Open(""), uint32_t{KORMX_OPEN_CLAMD_AWAY}) << address;
        EXPECT_LT(Clock::now() - start, seconds(3)) << address;
    }

    ClamdDaemon daemon(folder / "clamd", g_shared->database);
    ASSERT_TRUE(daemon.Start());
    WriteSettings("clamd = " + daemon.Socket() + "\nclamd_timeout = 1\n");
    ASSERT_EQ(Open(""), uint32_t{KORMX_OPEN_DONE});
    daemon.Stop();
    fs::remove(daemon.Socket());
    const FullListener takenOver(daemon.Socket());
    ASSERT_TRUE(takenOver.ready());
    const Clock::time_point start = Clock::now();
    const Scanned scanned = ScanOne(File("eicar.com"));
    EXPECT_LT(Clock::now() - start, seconds(3));
    EXPECT_EQ(scanned.result, 4u);
    EXPECT_EQ(uint32_t{scanned.report.engineCode}, uint32_t{KORMX_CLAMD_NO_DAEMON});  // by value: packed
}

// What the daemon answers to one command on a connection of its own.
std::string AskDaemon(const std::string& socketPath, const std::string& command) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    std::string reply;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        send(fd, command.c_str(), command.size() + 1, MSG_NOSIGNAL) == static_cast<ssize_t>(command.size() + 1)) {
        char buffer[512];
        for (ssize_t got; (got = recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, got);
    }
    close(fd);
    return reply;
}

// A daemon that runs as nobody could not open the caller's private file by
// its path; given the open file, it judges it.
TEST_F(Daemons, ADescriptorLetsTheDaemonJudgeWhatOnlyTheCallerCanRead) {
    ASSERT_EQ(chmod(folder.root().c_str(), 0711), 0);
    fs::copy(g_shared->database, folder / "db");
    ClamdDaemon daemon(folder / "clamd", folder / "db");
    if (!daemon.RunAs("nobody")) GTEST_SKIP() << "needs root and a user nobody";
    ASSERT_TRUE(daemon.Start());
    const fs::path secret = folder / "private" / "eicar.com";
    fs::create_directories(secret.parent_path());
    fs::copy_file(g_shared->files / "eicar.com", secret);
    ASSERT_EQ(chmod(secret.parent_path().c_str(), 0700), 0);
    ASSERT_EQ(chmod(secret.c_str(), 0600), 0);

    const std::string byPath = AskDaemon(daemon.Socket(), "zSCAN " + secret.string());
    EXPECT_EQ(byPath.find("FOUND"), std::string::npos) << byPath;
    ASSERT_EQ(Open("clamd:" + daemon.Socket()), uint32_t{KORMX_OPEN_DONE});
    const Scanned scanned = ScanOne(secret.string());
    EXPECT_EQ(scanned.result, 6u);
    EXPECT_EQ(scanned.name, kEicarName);
}

}  // namespace
}  // namespace korm::clamav::test
