// A clamd of the test's own: a config from the template in the test's
// folder, a Unix socket there and TCP on a free loopback port, the test's
// databases. Started in the foreground as a child that the kernel ends with
// this process, and ended by its process id.
#pragma once

#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace korm::clamav::test {

namespace fs = std::filesystem;

class ClamdDaemon {
public:
    ClamdDaemon(fs::path folder, fs::path database) : folder_(std::move(folder)), database_(std::move(database)) {}
    ~ClamdDaemon() { Stop(); }
    ClamdDaemon(const ClamdDaemon&) = delete;
    ClamdDaemon& operator=(const ClamdDaemon&) = delete;

    // Lines for its config beyond the template's (MaxThreads, say).
    void Configure(std::string lines) { extra_ = std::move(lines); }
    // As another user, who owns its folder but nothing else of the test's.
    // False where this process cannot give it away.
    bool RunAs(const char* user) {
        const passwd* const account = getpwnam(user);
        if (geteuid() != 0 || account == nullptr) return false;
        fs::create_directories(folder_);
        if (chown(folder_.c_str(), account->pw_uid, account->pw_gid) != 0) return false;
        extra_ += std::string("User ") + user + "\n";
        return true;
    }

    // False when it did not answer PING.
    bool Start() {
        Stop();
        fs::create_directories(folder_);
        port_ = FreePort();
        WriteConfig();
        const std::string config = "--config-file=" + (folder_ / "clamd.conf").string();
        const std::string log = (folder_ / "clamd.out").string();
        std::fflush(nullptr);  // the child must not write out what this process buffered
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            std::freopen(log.c_str(), "a", stdout);
            std::freopen(log.c_str(), "a", stderr);
            execl(KORM_CLAMD, "clamd", config.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // Bounded: a daemon that never answers fails the test, it does not hang it.
        for (int attempt = 0; attempt < 600 && pid_ > 0; ++attempt) {
            if (Pong()) return true;
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) pid_ = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // SIGSTOP, SIGCONT... to the daemon by its process id.
    void Signal(int signal) const {
        if (pid_ > 0) kill(pid_, signal);
    }

    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGCONT);
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    std::string Socket() const { return (folder_ / "clamd.sock").string(); }
    std::string Tcp() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    static int FreePort() {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        close(fd);
        return ntohs(address.sin_port);
    }

    void WriteConfig() const {
        std::ifstream in(KORM_CLAMD_TEMPLATE);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Replace(text, "@FOLDER@", folder_.string());
        Replace(text, "@PORT@", std::to_string(port_));
        Replace(text, "@DATABASE@", database_.string());
        std::ofstream(folder_ / "clamd.conf") << text << extra_;
    }

    static void Replace(std::string& text, const std::string& from, const std::string& to) {
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
            text.replace(at, from.size(), to);
        }
    }

    bool Pong() const {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", Socket().c_str());
        char reply[8] = {};
        const bool answered = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                              send(fd, "zPING", 6, MSG_NOSIGNAL) == 6 && recv(fd, reply, sizeof reply, 0) > 0;
        close(fd);
        return answered && std::strcmp(reply, "PONG") == 0;
    }

    fs::path folder_;
    fs::path database_;
    std::string extra_;
    int port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace korm::clamav::test
