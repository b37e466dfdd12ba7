#include "client/temp_folders.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace kormscan {
namespace {

bool WriteText(const char* path, const std::string& text) {
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return written;
}

// In a user and mount namespace of its own, as the same user: a tmpfs of
// cap bytes over mountPoint, seen by this process alone and by whoever
// reaches it through /proc/PID/root; it goes when the process does.
bool MountMemory(const std::string& mountPoint, uint64_t cap) {
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    if (!WriteText("/proc/self/setgroups", "deny") ||
        !WriteText("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
        !WriteText("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1")) {
        return false;
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    const std::string options = "size=" + std::to_string(cap) + ",mode=0700";
    return mount("kormscan", mountPoint.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, options.c_str()) == 0;
}

}  // namespace

TempFolders::TempFolders(const std::string& base, uint64_t memoryCap) {
    const char* const environment = std::getenv("TMPDIR");
    std::string folder = !base.empty()                                     ? base
                         : environment != nullptr && environment[0] != '\0' ? environment
                                                                            : "/tmp";
    folder += "/kormscan-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) return;
    run_ = folder;
    if (mkdir((run_ + "/disk").c_str(), 0700) == 0) folders_.disk = run_ + "/disk";
    const std::string mountPoint = run_ + "/memory";
    const bool wanted = memoryCap != 0 && mkdir(mountPoint.c_str(), 0700) == 0;
    if (StartHolder(wanted ? mountPoint : std::string(), memoryCap)) {
        folders_.memory = "/proc/" + std::to_string(holder_) + "/root" + mountPoint;
    }
    // No memory file system: the files go to the disk folder alone.
    if (folders_.memory.empty()) std::swap(folders_.memory, folders_.disk);
}

// The holder keeps the memory file system, where one is asked for and can
// be mounted, and clears the run's folder when kormscan ends without doing
// so itself (a second Ctrl-C, a kill). True when the memory is held.
bool TempFolders::StartHolder(const std::string& mountPoint, uint64_t cap) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return false;
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        sigset_t ended;
        sigemptyset(&ended);
        sigaddset(&ended, SIGTERM);
        sigprocmask(SIG_BLOCK, &ended, nullptr);
        signal(SIGINT, SIG_IGN);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        close(ready[0]);
        if (getppid() != parent) _exit(1);
        const bool mounted = !mountPoint.empty() && MountMemory(mountPoint, cap);
        if (write(ready[1], mounted ? "1" : "0", 1) != 1) _exit(1);
        close(ready[1]);
        int which = 0;
        sigwait(&ended, &which);
        if (mounted) umount2(mountPoint.c_str(), MNT_DETACH);
        std::error_code ignored;
        std::filesystem::remove_all(run_, ignored);
        _exit(0);
    }
    close(ready[1]);
    char byte = 0;
    ssize_t got = -1;
    while (pid > 0 && (got = read(ready[0], &byte, 1)) < 0 && errno == EINTR) {
    }
    close(ready[0]);
    if (pid < 0) return false;
    if (got == 1) {
        holder_ = pid;
        return byte == '1';
    }
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return false;
}

TempFolders::~TempFolders() {
    if (holder_ > 0) {
        kill(static_cast<pid_t>(holder_), SIGKILL);
        while (waitpid(static_cast<pid_t>(holder_), nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    std::error_code ignored;
    if (!run_.empty()) std::filesystem::remove_all(run_, ignored);
}

}  // namespace kormscan
