/*
 * Copies standard input, or a source opened by path, into a file in a new temporary folder, so
 * that later steps can read it by path. Make records the folder and then the file in the object as
 * soon as each exists, and the destructor removes whatever was recorded, also after a failed or
 * interrupted copy. The object must therefore outlive every reader of the copy.
 */
#include <windows.h>

#include <cstring>

#include "client/console.h"
#include "client/input_copy.h"
#include "kormw32.h"

namespace kormscan {
namespace {

// Reads input into file until its end (a closed pipe is its end too); a
// Ctrl-C stops it.
const char* Copy(HANDLE input, HANDLE file, const std::atomic<bool>& interrupted) {
    // Static, so it takes no stack; all calls share it, and two copies must not run at once.
    static char buffer[64 * 1024];
    for (;;) {
        if (interrupted) return "interrupted";
        DWORD got = 0;
        if (!ReadFile(input, buffer, sizeof buffer, &got, nullptr)) {
            if (GetLastError() == ERROR_BROKEN_PIPE) return nullptr;
            return "cannot read it";
        }
        // A console read broken off by Ctrl-C can return zero bytes, which must not pass for the
        // end of the input.
        if (got == 0) return interrupted ? "interrupted" : nullptr;
        if (!WriteAll(reinterpret_cast<intptr_t>(file), buffer, got)) return "cannot write its temporary copy";
    }
}

// Closes a handle whatever ends the copy.
struct Closed {
    HANDLE handle;
    ~Closed() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};

}  // namespace

bool InputCopy::Needed(const char* source) { return std::strcmp(source, kStdinPath) == 0; }

bool InputCopy::Make(const char* source, const char* name, const std::atomic<bool>& interrupted, std::string& why) {
    char temp[MAX_PATH + 1];
    const DWORD length = GetTempPathA(sizeof temp, temp);
    // When the buffer is too small the call returns the size it needs, so a length of 261 or more
    // means nothing usable was written.
    if (length == 0 || length >= sizeof temp) {
        why = "there is no temporary folder for it";
        return false;
    }
    // A folder made for the copy alone: a name that is taken is never reused.
    const std::string base = std::string(temp) + "kormscan-" + std::to_string(GetCurrentProcessId()) + "-";
    // If process 1234 finds kormscan-1234-0 taken, it tries kormscan-1234-1; any other error ends
    // the search at once.
    for (unsigned attempt = 0; folder_.empty() && attempt < 1000; ++attempt) {
        const std::string folder = base + std::to_string(attempt);
        if (CreateDirectoryA(folder.c_str(), nullptr)) folder_ = folder;
        else if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    if (folder_.empty()) {
        why = "cannot make a temporary folder for it";
        return false;
    }
    const std::string path = folder_ + "\\" + name;
    if (path.size() >= KORM_PATH_SIZE) {
        why = "the temporary folder's path is too long";
        return false;
    }
    const bool stdinput = std::strcmp(source, kStdinPath) == 0;
    const HANDLE input = stdinput ? GetStdHandle(STD_INPUT_HANDLE)
                                  : CreateFileA(source, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // The process's standard input is not this function's to close, so the guard gets the value it
    // ignores.
    const Closed opened{stdinput ? INVALID_HANDLE_VALUE : input};
    // GetStdHandle gives null when the process has no such handle, CreateFileA the invalid value
    // when it fails.
    if (input == INVALID_HANDLE_VALUE || input == nullptr) {
        why = stdinput ? "there is no standard input" : "cannot read it";
        return false;
    }
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY,
                                    nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        why = "cannot make its temporary copy";
        return false;
    }
    // Set only once CREATE_NEW has succeeded, and before copying, so that a partial copy is
    // deleted too.
    path_ = path;
    const char* const failed = Copy(input, file, interrupted);
    // Closed before returning, since the file was opened without sharing and nobody else could
    // open it until then.
    const bool closed = CloseHandle(file) != 0;
    if (failed != nullptr || !closed) {
        why = failed != nullptr ? failed : "cannot write its temporary copy";
        return false;
    }
    return true;
}

InputCopy::~InputCopy() {
    // The file goes first: RemoveDirectoryA removes only an empty folder.
    if (!path_.empty()) DeleteFileA(path_.c_str());
    if (!folder_.empty()) RemoveDirectoryA(folder_.c_str());
}

}  // namespace kormscan
