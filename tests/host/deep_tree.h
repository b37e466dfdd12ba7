// Trees deeper than the system's calls take a path (PATH_MAX): made, filled
// and removed one folder at a time, each opened relative to its parent.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace korm::test {

// A relative path of exactly length bytes made of names of at most 200
// letters (no name of a Linux file system holds more than 255).
inline std::string Chain(std::size_t length, char letter) {
    std::string path;
    while (length - path.size() > 200) path += std::string(199, letter) + "/";
    return path + std::string(length - path.size(), letter);
}

// A folder descriptor that closes with its scope.
class FolderFd {
public:
    explicit FolderFd(int fd = -1) : fd_(fd) {}
    ~FolderFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    FolderFd(const FolderFd&) = delete;
    FolderFd& operator=(const FolderFd&) = delete;
    void Reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// Opens every folder of folder, making those that are missing when make.
inline int OpenFolders(const std::string& folder, bool make) {
    FolderFd at(::open(folder.starts_with("/") ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::size_t start = 0;
    while (at.get() >= 0 && start < folder.size()) {
        std::size_t end = folder.find('/', start);
        if (end == std::string::npos) end = folder.size();
        const std::string name = folder.substr(start, end - start);
        start = end + 1;
        if (name.empty()) continue;
        if (make && ::mkdirat(at.get(), name.c_str(), 0755) != 0 && errno != EEXIST) return -1;
        at.Reset(::openat(at.get(), name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    return at.release();
}

inline bool MakeDeepFolders(const std::string& folder) {
    const FolderFd made(OpenFolders(folder, true));
    return made.get() >= 0;
}

// A file at path with content, its folders made.
inline bool WriteDeepFile(const std::string& path, const std::string& content) {
    const std::size_t slash = path.rfind('/');
    const FolderFd folder(OpenFolders(slash == std::string::npos ? "" : path.substr(0, slash), true));
    if (folder.get() < 0) return false;
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const FolderFd file(::openat(folder.get(), name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    return file.get() >= 0 && ::write(file.get(), content.data(), content.size()) ==
                                  static_cast<ssize_t>(content.size());
}

// Whether something (a link included) is at path, at any depth.
inline bool DeepExists(std::string path) {
    while (path.size() > 1 && path.ends_with("/")) path.pop_back();
    const std::size_t slash = path.rfind('/');
    const FolderFd folder(OpenFolders(slash == std::string::npos ? "" : path.substr(0, slash + 1), false));
    struct stat status;
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return folder.get() >= 0 && ::fstatat(folder.get(), name.empty() ? "." : name.c_str(), &status,
                                          AT_SYMLINK_NOFOLLOW) == 0;
}

// chmod at any depth.
inline bool ChangeMode(const std::string& path, mode_t mode) {
    const std::size_t slash = path.rfind('/');
    const FolderFd folder(OpenFolders(slash == std::string::npos ? "" : path.substr(0, slash + 1), false));
    return folder.get() >= 0 && ::fchmodat(folder.get(), path.substr(slash + 1).c_str(), mode, 0) == 0;
}

// Removes name in the folder parent and everything below it, links not
// followed, folders made searchable on the way.
inline void RemoveDeepAt(int parent, const char* name) {
    struct stat status;
    if (::fstatat(parent, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode)) {
        ::fchmodat(parent, name, 0700, 0);
    }
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        ::unlinkat(parent, name, 0);
        return;
    }
    if (DIR* const entries = ::fdopendir(fd)) {
        while (const dirent* entry = ::readdir(entries)) {
            const std::string child = entry->d_name;
            if (child != "." && child != "..") RemoveDeepAt(fd, child.c_str());
        }
        ::closedir(entries);
    } else {
        ::close(fd);
    }
    ::unlinkat(parent, name, AT_REMOVEDIR);
}

inline void RemoveDeepTree(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const FolderFd parent(OpenFolders(slash == std::string::npos ? "" : path.substr(0, slash), false));
    if (parent.get() >= 0) RemoveDeepAt(parent.get(), path.substr(slash + 1).c_str());
}

}  // namespace korm::test
