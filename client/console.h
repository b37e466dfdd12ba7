// What differs for kormscan between Windows and the host build: attaching
// to the library, the window that receives the progress message, Ctrl-C,
// whether standard error is a terminal, and paths. console_win32.cpp and
// console_host.cpp hold one each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace kormscan {

// The program's arguments, argv[0] first, as the library takes paths.
// Windows: read wide (the ANSI command line turns what the code page lacks
// into '?', a wildcard to a scan) and converted by KORM_NarrowPath; false,
// with the message in error, for one that no path of the code page names.
// Host: argv as it is.
bool ProgramArguments(int argc, char** argv, std::vector<std::string>& args, std::string& error);

// Whether names are UTF-8: on the host, and on Windows when the file
// functions' code page is. Other bytes are of that code page, whatever
// they may look like.
bool NamesAreUtf8();

// The length of the prefix that makes a path literal ("\\?\" on Windows),
// whose '?' is no wildcard; 0 when there is none.
std::size_t LiteralPrefixLength(const std::string& path);

// Windows: the library is loaded at run time (library_win32.cpp).
// Host: the program does what the loader would. False when the library
// could not connect to its engine.
bool AttachLibrary();
void DetachLibrary();

// Called for every progress message with its wParam and lParam.
using ProgressHandler = void (*)(uint32_t form, const void* record, void* context);

// A window of this program that receives the progress message. Each batch
// thread makes its own: messages reach it on the thread that sends them.
class ProgressWindow {
public:
    ProgressWindow(ProgressHandler handler, void* context);
    ~ProgressWindow();
    ProgressWindow(const ProgressWindow&) = delete;
    ProgressWindow& operator=(const ProgressWindow&) = delete;

    // The 32-bit handle for a request's window field; 0 when there is none.
    uint32_t Handle() const { return handle_; }

    struct Context {
        uint32_t message;
        ProgressHandler handler;
        void* context;
    };

private:
    Context context_;
    uint32_t handle_ = 0;
};

// Ctrl-C calls onInterrupt (possibly on another thread, or in a signal
// handler: it may only set flags and abort); a second Ctrl-C ends the
// program at once: on Windows through onAgain, on a thread of the system's
// (the system's own handler would end it with status 0 in the middle of a
// line); on the host by the signal itself (status 130 to a shell).
// Installed first thing, so that no Ctrl-C finds the system's handler.
void OnInterrupt(void (*onInterrupt)(), void (*onAgain)());

// On a batch thread: Ctrl-C is taken by the main thread, so no batch's
// write of a line is cut short by it (Windows takes it on a thread of its
// own anyway).
void KeepInterruptsOffThisThread();

bool StderrIsTerminal();

// Sets a variable of the process's environment, which the engine reads at
// its open; a relative folder is made absolute first.
void SetEngineVariable(const char* name, const std::string& value);
std::string AbsolutePath(const std::string& path);

// Writes all of text to stream, whatever stdio holds of it written first.
// Host: a write that a signal (Ctrl-C) cut short, or that took part of the
// text, goes on where it stopped. False when the stream fails.
bool WriteWhole(std::FILE* stream, const std::string& text);

// Writes all size bytes to an open file of the system's (host: a
// descriptor; Windows: a HANDLE), on through short writes and signals;
// false when a write fails.
bool WriteAll(intptr_t file, const void* bytes, std::size_t size);

// Whether path and input name one existing file, by identity (links and
// other spellings included); an input of "-" is standard input.
bool SameFile(const char* path, const char* input);

// Path separators of the build ('/' on the host; '\\' and '/' on Windows).
bool IsSeparator(char c);

// The length of a path's folder text: up to and including its last separator.
inline std::size_t FolderLength(std::string_view path) {
    std::size_t end = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (IsSeparator(path[i])) end = i + 1;
    }
    return end;
}

// What a path names, judged the way the library's search finds it.
enum class PathKind {
    Missing,  // nothing, or a pattern that matches nothing
    File,     // one entry that is not a folder
    Folder,
    Pattern,  // a pattern that matches at least one file
    NoFile,   // a pattern that matches folders only (or what is no file): a pattern scans files only
    LeftOut,  // a file, or a pattern's every file, that --exclude or --include leaves out
    Unknown,  // cannot be told (its folder cannot be read): left to the walk
    // Never handed to the engine, so never scanned: named as not scanned.
    Pipe,
    Socket,
    Device,
    BrokenLink,  // a link whose target does not exist, or a loop of links
};
PathKind Probe(const char* path);

// Marks the middle of a shortened path in the live line.
extern const char kEllipsis[];

}  // namespace kormscan
