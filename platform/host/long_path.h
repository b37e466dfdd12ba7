// A path longer than the system's calls take (PATH_MAX, its terminator
// included) is reached piece by piece: each leading piece that fits is
// opened as a folder relative to the one before, and the system is handed
// the last folder's entry under /proc/self/fd followed by the rest; while a
// ReachOnce lives, the paths of its thread share the folder reached first.
// A path that fits is handed over as it is. Header only: shared by the host
// layer, the engine modules and kormscan, which looks at a path before a
// walk.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace korm::platform::host {

// The folder that the long paths of one ReachOnce share: the leading pieces
// of the first one reached, and the folder they open.
struct HeldFolder {
    bool active = false;
    int fd = -1;
    std::size_t length = 0;
    char pieces[2 * PATH_MAX];
};
inline thread_local HeldFolder t_heldFolder;

// For as long as it lives, the long paths that its thread reaches share the
// folder that the first one's leading pieces open: a request that looks at
// its file several times reaches it once, and all it looks at is in the one
// folder it reached. Within one already living it does nothing.
class ReachOnce {
public:
    ReachOnce() : owner_(!t_heldFolder.active) { t_heldFolder.active = true; }
    ~ReachOnce() {
        if (!owner_) return;
        HeldFolder& held = t_heldFolder;
        if (held.fd >= 0) close(held.fd);
        held.fd = -1;
        held.length = 0;
        held.active = false;
    }
    ReachOnce(const ReachOnce&) = delete;
    ReachOnce& operator=(const ReachOnce&) = delete;

private:
    bool owner_;
};

class ReachablePath {
public:
    explicit ReachablePath(const char* path) {
        if (std::strlen(path) < PATH_MAX) {
            path_ = path;
            return;
        }
        HeldFolder& held = t_heldFolder;
        const bool inHeld = held.fd >= 0 && std::strncmp(path, held.pieces, held.length) == 0 &&
                            std::strlen(path + held.length) < kRoom;
        const char* rest = inHeld ? path + held.length : path;
        int folder = held.fd;
        if (!inHeld) {
            while (std::strlen(rest) >= kRoom) {
                if (!OpenPiece(rest)) return;
            }
            folder = folder_;
            const auto length = static_cast<std::size_t>(rest - path);
            if (held.active && held.fd < 0 && length < sizeof held.pieces) {
                std::memcpy(held.pieces, path, length);
                held.length = length;
                held.fd = folder_;
                folder_ = -1;
            }
        }
        const int written = std::snprintf(text_, sizeof text_, "/proc/self/fd/%d/%s", folder, rest);
        if (written > 0 && static_cast<std::size_t>(written) < sizeof text_) path_ = text_;
    }
    ~ReachablePath() {
        if (folder_ >= 0) close(folder_);
    }
    ReachablePath(const ReachablePath&) = delete;
    ReachablePath& operator=(const ReachablePath&) = delete;

    // What to hand the system; null when a piece could not be opened (errno
    // says why: ENAMETOOLONG for a name no piece holds).
    const char* get() const { return path_; }

private:
    // Room for the rest after "/proc/self/fd/<descriptor>/".
    static constexpr std::size_t kRoom = PATH_MAX - 32;

    // Opens the longest leading piece of rest that ends at a separator and
    // fits, and steps rest past it.
    bool OpenPiece(const char*& rest) {
        std::size_t cut = kRoom - 1;
        while (cut > 0 && rest[cut] != '/') --cut;
        if (cut == 0) {
            errno = ENAMETOOLONG;
            return false;
        }
        std::memcpy(text_, rest, cut + 1);
        text_[cut + 1] = '\0';
        const int next = openat(folder_ >= 0 ? folder_ : AT_FDCWD, text_, O_PATH | O_DIRECTORY | O_CLOEXEC);
        const int why = errno;
        if (folder_ >= 0) close(folder_);
        folder_ = next;
        errno = why;
        if (next < 0) return false;
        // A doubled separator must not make the rest an absolute path.
        for (rest += cut + 1; *rest == '/';) ++rest;
        return true;
    }

    int folder_ = -1;
    const char* path_ = nullptr;
    char text_[PATH_MAX];
};

}  // namespace korm::platform::host
