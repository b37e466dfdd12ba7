// Runs a test's body in a child process, as root or as an unprivileged
// user: root reads every folder, so what permissions deny is seen only by
// a user who lacks them. The body's result comes back as the exit status.
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korm::testing {

inline constexpr int kNoSuchUser = -1;  // root could not become another user
inline constexpr int kNotRoot = -2;     // "as root" asked of another user

// The child's exit status (body returns 0 to 125), or one of the above.
template <class Body>
int InChild(bool asRoot, Body body) {
    if (asRoot && geteuid() != 0) return kNotRoot;
    const pid_t child = fork();
    if (child < 0) return kNoSuchUser;
    if (child == 0) {
        constexpr uid_t kNobody = 65534;
        if (!asRoot && geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
            _exit(126);
        }
        _exit(body());
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    if (!WIFEXITED(status)) return 127;
    return WEXITSTATUS(status) == 126 ? kNoSuchUser : WEXITSTATUS(status);
}

}  // namespace korm::testing
