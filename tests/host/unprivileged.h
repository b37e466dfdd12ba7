// Running as an unprivileged user: root reads every folder, so what
// permissions deny is seen only by a user who lacks them. That user must
// reach what it runs wherever the build lives (a clone in a private home
// folder included): a test body runs in a child process that starts in a
// folder the test made, and a program runs from a copy of its folder.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace korm::testing {

inline constexpr uid_t kNobody = 65534;
inline constexpr int kNoSuchUser = -1;   // root could not become another user
inline constexpr int kNotRoot = -2;      // "as root" asked of another user
inline constexpr int kUnreachable = -3;  // the user cannot reach the test's folder

// The reason to skip for one of the values above, or null for a status.
inline const char* WhyNotRun(int status) {
    switch (status) {
        case kNoSuchUser: return "root could not become an unprivileged user";
        case kUnreachable: return "the unprivileged user cannot reach the test's temporary folder";
        default: return nullptr;
    }
}

// Runs body in a child process, as root or as the unprivileged user, in
// the folder reach; its result (0 to 124) comes back as the exit status, or
// one of the values above.
template <class Body>
int InChild(bool asRoot, const std::string& reach, Body body) {
    if (asRoot && geteuid() != 0) return kNotRoot;
    const pid_t child = fork();
    if (child < 0) return kNoSuchUser;
    if (child == 0) {
        if (!asRoot && geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
            _exit(125);
        }
        if (chdir(reach.c_str()) != 0) _exit(126);
        _exit(body());
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    if (!WIFEXITED(status)) return 127;
    switch (WEXITSTATUS(status)) {
        case 125: return kNoSuchUser;
        case 126: return kUnreachable;
        default: return WEXITSTATUS(status);
    }
}

// A program run as the unprivileged user from a copy of its folder (the
// program, the library and the engine module it finds beside itself) in a
// folder of the test's own, mode 0755. As another user than root, the
// program runs as it is.
class UnprivilegedProgram {
public:
    UnprivilegedProgram(const std::filesystem::path& program, const std::filesystem::path& into) {
        namespace fs = std::filesystem;
        if (geteuid() != 0) {
            command_ = {program.string()};
            return;
        }
        if (access(kSetpriv, X_OK) != 0) {
            why_ = "running as root without setpriv";
            return;
        }
        std::error_code error;
        fs::create_directories(into, error);
        fs::permissions(into, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec, error);
        for (const fs::directory_entry& entry : fs::directory_iterator(program.parent_path(), error)) {
            if (entry.is_symlink(error) || entry.is_regular_file(error)) {
                fs::copy(entry.path(), into / entry.path().filename(), fs::copy_options::copy_symlinks, error);
            }
        }
        command_ = {kSetpriv, "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                    (into / program.filename()).string()};
        // The copy must start as that user (its folder's parents reachable).
        std::vector<std::string> probe = command_;
        probe.push_back("--version");
        if (Run(probe) != 0) why_ = "the unprivileged user cannot run a copy of " + program.filename().string() +
                                    " from " + into.string();
    }

    // Why the program cannot run as that user, or empty.
    const std::string& WhyNot() const { return why_; }
    // The command line that runs it, to which its arguments are added.
    const std::vector<std::string>& Command() const { return command_; }

private:
    static constexpr const char* kSetpriv = "/usr/bin/setpriv";

    static int Run(const std::vector<std::string>& command) {
        const pid_t child = fork();
        if (child < 0) return -1;
        if (child == 0) {
            const int null = open("/dev/null", O_RDWR);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            if (chdir("/") != 0) _exit(127);
            std::vector<char*> argv;
            for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        int status = 0;
        while (waitpid(child, &status, 0) < 0) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::vector<std::string> command_;
    std::string why_;
};

}  // namespace korm::testing
