/*
 * Copies standard input, a pipe or a device into a file inside a fresh temporary folder, so that
 * it can be opened by path. Make creates the folder, opens the source, creates the file and pumps
 * the bytes across, and the destructor removes what was made. Each step records its folder or file
 * in the object as soon as it exists, so an early return leaves nothing behind once the object
 * goes.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "client/console.h"
#include "client/input_copy.h"
#include "kormw32.h"

namespace kormscan {
namespace {

// Reads input into file until its end; a Ctrl-C stops it.
const char* Copy(int input, int file, const std::atomic<bool>& interrupted) {
    // Static, so it takes no stack, but it is shared: only one copy may run at a time.
    static char buffer[64 * 1024];
    for (;;) {
        if (interrupted) return "interrupted";
        const ssize_t got = read(input, buffer, sizeof buffer);
        if (got == 0) return nullptr;
        if (got < 0) {
            // A signal during the wait leads back to the top, where the interrupt flag is looked
            // at before the next read.
            if (errno == EINTR) continue;
            return "cannot read it";
        }
        if (!WriteAll(file, buffer, static_cast<std::size_t>(got))) return "cannot write its temporary copy";
    }
}

// Standard input, or source opened for reading; a pipe's open waits for its
// writer, as any reader's does, until a Ctrl-C. -1 with the reason.
int OpenSource(const char* source, const std::atomic<bool>& interrupted, const char*& why) {
    if (std::strcmp(source, kStdinPath) == 0) return STDIN_FILENO;
    for (;;) {
        const int input = open(source, O_RDONLY | O_NOCTTY | O_CLOEXEC);
        if (input >= 0 || errno != EINTR) {
            if (input < 0) why = "cannot read it";
            return input;
        }
        if (interrupted) {
            why = "interrupted";
            return -1;
        }
    }
}

}  // namespace

bool InputCopy::Needed(const char* source) {
    struct stat status;
    // A path that stat cannot reach gives false, so its error is left to whoever opens it as an
    // ordinary file.
    return std::strcmp(source, kStdinPath) == 0 ||
           (stat(source, &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode));
}

bool InputCopy::Make(const char* source, const char* name, const std::atomic<bool>& interrupted, std::string& why) {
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
    // Use one Make per object: a second would replace this path, and the destructor would not
    // remove the first folder.
    folder_ = folder.data();
    const std::string path = folder_ + "/" + name;
    if (path.size() >= KORM_PATH_SIZE) {
        why = "the temporary folder's path is too long";
        return false;
    }
    const char* failed = nullptr;
    // The source is opened before the copy is created, so an unreadable source leaves only the
    // empty folder to remove.
    const int input = OpenSource(source, interrupted, failed);
    if (input < 0) {
        why = failed;
        return false;
    }
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file >= 0) {
        path_ = path;
        failed = Copy(input, file, interrupted);
        // close can report a write error that came late, so it counts as a failure, but an earlier
        // reason is kept.
        if (close(file) != 0 && failed == nullptr) failed = "cannot write its temporary copy";
    } else {
        failed = "cannot make its temporary copy";
    }
    // Standard input belongs to the process and stays open.
    if (input != STDIN_FILENO) close(input);
    // After a failure the partial file stays, and Path() still names it until the object goes:
    // callers must go by the result.
    if (failed != nullptr) {
        why = failed;
        return false;
    }
    return true;
}

InputCopy::~InputCopy() {
    // The file goes first, since rmdir removes only an empty folder.
    if (!path_.empty()) unlink(path_.c_str());
    if (!folder_.empty()) rmdir(folder_.c_str());
}

}  // namespace kormscan
