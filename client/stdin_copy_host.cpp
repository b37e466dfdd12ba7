/*
 * Drains standard input into a new file inside a new temporary folder. Make records the folder and
 * then the file as soon as each exists, and the destructor removes what was recorded, so a Make
 * that fails halfway leaves its clearing up to the destructor.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "client/stdin_copy.h"
#include "kormw32.h"

namespace kormscan {
namespace {

// A write may take only part of the bytes: if 4096 of 65536 go out, the loop continues with the
// remaining 61440.
bool WriteAll(int file, const char* bytes, std::size_t size) {
    while (size != 0) {
        const ssize_t written = write(file, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Reads standard input into file until its end; a Ctrl-C stops it.
const char* Copy(int file, const std::atomic<bool>& interrupted) {
    static char buffer[64 * 1024];
    for (;;) {
        // A read broken off by a signal returns here through continue, so the flag is seen before
        // the next read can block.
        if (interrupted) return "interrupted";
        const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got == 0) return nullptr;
        if (got < 0) {
            if (errno == EINTR) continue;
            return "cannot read standard input";
        }
        if (!WriteAll(file, buffer, static_cast<std::size_t>(got))) return "cannot write its temporary copy";
    }
}

}  // namespace

bool StdinCopy::Make(const std::atomic<bool>& interrupted, std::string& why) {
    const char* const base = std::getenv("TMPDIR");
    const std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kormscan.XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable, terminated buffer.
    std::vector<char> folder(pattern.begin(), pattern.end());
    folder.push_back('\0');
    // mkdtemp makes the folder mode 0700: no other user can reach the copy.
    if (mkdtemp(folder.data()) == nullptr) {
        why = "cannot make a temporary folder for it";
        return false;
    }
    folder_ = folder.data();
    const std::string path = folder_ + "/" + kStdinName;
    if (path.size() >= KORM_PATH_SIZE) {
        why = "the temporary folder's path is too long";
        return false;
    }
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0) {
        why = "cannot make its temporary copy";
        return false;
    }
    path_ = path;
    const char* const failed = Copy(file, interrupted);
    // Closes whether or not the copy succeeded, and counts a failed close as a failed write, since
    // some errors surface only then.
    const bool closed = close(file) == 0;
    if (failed != nullptr || !closed) {
        why = failed != nullptr ? failed : "cannot write its temporary copy";
        return false;
    }
    return true;
}

StdinCopy::~StdinCopy() {
    // The file goes first, because rmdir removes only an empty folder.
    if (!path_.empty()) unlink(path_.c_str());
    if (!folder_.empty()) rmdir(folder_.c_str());
}

}  // namespace kormscan
