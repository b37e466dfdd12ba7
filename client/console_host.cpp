#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "client/console.h"
#include "kormw32.h"
#include "platform/host/long_path.h"

namespace kormscan {
namespace {

void (*g_onInterrupt)() = nullptr;

intptr_t WindowProcedure(uint32_t /*window*/, uint32_t message, uintptr_t wParam, intptr_t lParam,
                         void* context) {
    const auto* window = static_cast<const ProgressWindow::Context*>(context);
    if (message == window->message && window->message != 0) {
        window->handler(static_cast<uint32_t>(wParam), reinterpret_cast<const void*>(lParam),
                        window->context);
    }
    return 0;
}

void Interrupted(int) { g_onInterrupt(); }

// What one existing name is, its links followed as the walk follows them.
PathKind KindOf(const char* longPath) {
    const korm::platform::host::ReachablePath reached(longPath);
    const char* const path = reached.get();
    struct stat status;
    if (path == nullptr) return PathKind::Missing;
    if (stat(path, &status) != 0) {
        return lstat(path, &status) == 0 && S_ISLNK(status.st_mode) ? PathKind::BrokenLink : PathKind::Missing;
    }
    if (S_ISDIR(status.st_mode)) return PathKind::Folder;
    if (S_ISREG(status.st_mode)) return PathKind::File;
    if (S_ISFIFO(status.st_mode)) return PathKind::Pipe;
    if (S_ISSOCK(status.st_mode)) return PathKind::Socket;
    return PathKind::Device;
}

}  // namespace

bool WriteAll(intptr_t file, const void* bytes, std::size_t size) {
    const char* at = static_cast<const char*>(bytes);
    while (size != 0) {
        const ssize_t written = write(static_cast<int>(file), at, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        at += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool AttachLibrary() { return KORM_HostEntry(nullptr, 1, nullptr) != 0; }

void DetachLibrary() { KORM_HostEntry(nullptr, 0, nullptr); }

ProgressWindow::ProgressWindow(ProgressHandler handler, void* context)
    : context_{KORM_HostRegisterWindowMessage(KORM_BANNER), handler, context} {
    handle_ = KORM_HostCreateWindow(&WindowProcedure, &context_);
}

ProgressWindow::~ProgressWindow() {
    if (handle_ != 0) KORM_HostDestroyWindow(handle_);
}

void OnInterrupt(void (*onInterrupt)(), void (*)()) {
    g_onInterrupt = onInterrupt;
    struct sigaction action = {};
    action.sa_handler = &Interrupted;
    // No SA_RESTART: a read that waits is cut short by the first Ctrl-C,
    // so the batch stops and the report still comes. SA_RESETHAND: a
    // second Ctrl-C ends the program the usual way.
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

void KeepInterruptsOffThisThread() {
    sigset_t interrupts;
    sigemptyset(&interrupts);
    sigaddset(&interrupts, SIGINT);
    pthread_sigmask(SIG_BLOCK, &interrupts, nullptr);
}

bool StderrIsTerminal() { return isatty(STDERR_FILENO) != 0; }

void SetEngineVariable(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

std::string AbsolutePath(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    char folder[4096];
    if (getcwd(folder, sizeof folder) == nullptr) return path;
    return std::string(folder) + "/" + path;
}

// stdio gives up on a write that a signal interrupts, and what it held is
// lost: write the descriptor itself.
bool WriteWhole(std::FILE* stream, const std::string& text) {
    if (std::fflush(stream) != 0) return false;
    const int descriptor = fileno(stream);
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t written = write(descriptor, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

bool ProgramArguments(int argc, char** argv, std::vector<std::string>& args, std::string&) {
    args.assign(argv, argv + argc);
    return true;
}

bool NamesAreUtf8() { return true; }

std::size_t LiteralPrefixLength(const std::string&) { return 0; }

bool SameFile(const char* path, const char* input) {
    struct stat first, second;
    const bool stdinput = std::strcmp(input, "-") == 0;
    return stat(path, &first) == 0 && (stdinput ? fstat(STDIN_FILENO, &second) : stat(input, &second)) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool IsSeparator(char c) { return c == '/'; }

const char kEllipsis[] = "\u2026";

// The library's search names an entry by its exact name first, then by a
// name that differs in case only; a pattern's last part matches names of
// its folder the same way. The search is the library's own.
PathKind Probe(const char* path) {
    const char* const slash = std::strrchr(path, '/');
    const char* const part = slash == nullptr ? path : slash + 1;
    const bool pattern = std::strpbrk(part, "*?") != nullptr;
    if (!pattern) {
        const PathKind kind = KindOf(path);
        if (kind != PathKind::Missing) return kind;
    }
    if (*part == '\0') return PathKind::Missing;
    const std::string folder = slash == nullptr ? std::string() : std::string(path, slash + 1);
    struct Found {
        bool pattern;
        const std::string& folder;
        PathKind kind = PathKind::Missing;
        static uint32_t KORM_API Entry(const KORM_FolderEntry* entry, void* context) {
            Found& found = *static_cast<Found*>(context);
            if (std::strcmp(entry->name, ".") == 0 || std::strcmp(entry->name, "..") == 0) return 1;
            if (!found.pattern) {
                found.kind = KindOf((found.folder + entry->name).c_str());
                return 0;
            }
            // A pattern selects the files of its folder; folders and what
            // the walks never offer (0x40) leave it naming no file, and files
            // that the walk's patterns leave out none to scan.
            constexpr uint32_t kNotAFile = 0x10 | 0x40;
            if ((entry->attributes & kNotAFile) != 0) {
                if (found.kind == PathKind::Missing) found.kind = PathKind::NoFile;
                return 1;
            }
            if (KORM_WalkLeavesOut(entry->path, 0) != 0) {
                found.kind = PathKind::LeftOut;
                return 1;
            }
            found.kind = PathKind::Pattern;
            return 0;
        }
    } found{pattern, folder};
    const uint32_t searched = KORM_ListFolder(folder.c_str(), part, &Found::Entry, &found);
    if (searched == 2) return PathKind::Unknown;
    return found.kind;
}

}  // namespace kormscan
