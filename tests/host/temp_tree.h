// A real directory tree under the system's temporary folder, removed with
// everything in it when the object goes. Paths given to the helpers are
// relative to the root; failures are reported to the running test.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "deep_tree.h"

namespace korm::testing {

class TempTree {
public:
    TempTree() {
        std::string pattern = (std::filesystem::temp_directory_path() / "korm-tree-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
        }
        root_ = pattern;
    }
    ~TempTree() { korm::test::RemoveDeepTree(root_); }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::string& root() const { return root_; }
    // The root or a folder below it, with a trailing separator.
    std::string Dir(std::string_view relative = {}) const {
        return relative.empty() ? root_ + "/" : Path(relative) + "/";
    }
    std::string Path(std::string_view relative) const {
        return root_ + "/" + std::string(relative);
    }

    // At any depth, past what a path reaches.
    void MakeDir(std::string_view relative) const {
        if (!korm::test::MakeDeepFolders(Path(relative))) ADD_FAILURE() << "mkdir " << relative << ": " << std::strerror(errno);
    }

    // Missing folders on the way are made too.
    void MakeFile(std::string_view relative, std::string_view content = {}) const {
        if (!korm::test::WriteDeepFile(Path(relative), std::string(content))) ADD_FAILURE() << "write " << relative;
    }

    // A file of this size whose blocks are not allocated.
    void MakeSparseFile(std::string_view relative, uint64_t size) const {
        MakeFile(relative);
        if (::truncate(Path(relative).c_str(), static_cast<off_t>(size)) != 0) {
            ADD_FAILURE() << "truncate " << relative << ": " << std::strerror(errno);
        }
    }

    void MakeSymlink(std::string_view target, std::string_view relative) const {
        if (::symlink(std::string(target).c_str(), Path(relative).c_str()) != 0) {
            ADD_FAILURE() << "symlink " << relative << ": " << std::strerror(errno);
        }
    }

    // Last-write time in seconds since 1970 UTC (negative: before); a link
    // itself, not its target.
    void SetMtime(std::string_view relative, int64_t seconds) const {
        const timespec times[2] = {{static_cast<time_t>(seconds), 0},
                                   {static_cast<time_t>(seconds), 0}};
        if (::utimensat(AT_FDCWD, Path(relative).c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
            ADD_FAILURE() << "utimensat " << relative << ": " << std::strerror(errno);
        }
    }

    void SetMode(std::string_view relative, mode_t mode) const {
        if (::chmod(Path(relative).c_str(), mode) != 0) {
            ADD_FAILURE() << "chmod " << relative << ": " << std::strerror(errno);
        }
    }

    // The DOS attribute text that Samba and Wine keep in user.DOSATTRIB.
    // False when the file system keeps no user attributes.
    bool SetDosAttrib(std::string_view relative, std::string_view value) const {
        if (::setxattr(Path(relative).c_str(), "user.DOSATTRIB", value.data(), value.size(), 0) ==
            0) {
            return true;
        }
        if (errno != ENOTSUP) {
            ADD_FAILURE() << "setxattr " << relative << ": " << std::strerror(errno);
        }
        return false;
    }

private:
    std::string root_;
};

// A Unix socket bound at a path (the socket file stays until the tree goes),
// closed when the object goes.
class BoundSocket {
public:
    explicit BoundSocket(const std::string& path) : descriptor_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (descriptor_ < 0 || path.size() >= sizeof address.sun_path) {
            ADD_FAILURE() << "socket " << path;
            return;
        }
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        if (::bind(descriptor_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ADD_FAILURE() << "bind " << path << ": " << std::strerror(errno);
        }
    }
    ~BoundSocket() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    BoundSocket(const BoundSocket&) = delete;
    BoundSocket& operator=(const BoundSocket&) = delete;

private:
    const int descriptor_;
};

// Sets TZ for the life of the object and restores the previous value.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        const char* previous = std::getenv("TZ");
        hadPrevious_ = previous != nullptr;
        if (hadPrevious_) previous_ = previous;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ScopedTimeZone() {
        if (hadPrevious_) {
            ::setenv("TZ", previous_.c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    bool hadPrevious_ = false;
    std::string previous_;
};

}  // namespace korm::testing
