#include <windows.h>
#include <io.h>
#include <shellapi.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>

#include "client/console.h"
#include "kormw32.h"
#include "kormw32_paths.h"

namespace kormscan {
namespace {

constexpr char kClassName[] = "kormscan progress";

void (*g_onInterrupt)() = nullptr;
void (*g_onAgain)() = nullptr;
std::atomic<bool> g_interruptedOnce{false};

// The window's own context rides in its user data, set as it is created.
LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    const auto* context = reinterpret_cast<const ProgressWindow::Context*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (context != nullptr && message == context->message && context->message != 0) {
        context->handler(static_cast<uint32_t>(wParam), reinterpret_cast<const void*>(lParam), context->context);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

BOOL WINAPI ConsoleControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    if (g_interruptedOnce.exchange(true)) g_onAgain();
    g_onInterrupt();
    return TRUE;
}

// A device name in any folder (NUL, con.txt, COM1:) or a device path
// (\\.\PhysicalDrive0): its full form is the device's own.
bool IsDevice(const char* path) {
    char full[MAX_PATH];
    const DWORD length = GetFullPathNameA(path, sizeof full, full, nullptr);
    if (length == 0 || length >= sizeof full || std::strncmp(full, "\\\\.\\", 4) != 0) return false;
    return std::strpbrk(full + 4, "\\/") == nullptr;
}

// An existing file's volume and index; false when it cannot be opened.
bool Identify(const char* path, BY_HANDLE_FILE_INFORMATION& info) {
    if (std::strcmp(path, "-") == 0) return GetFileInformationByHandle(GetStdHandle(STD_INPUT_HANDLE), &info) != 0;
    const HANDLE file = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const std::unique_ptr<void, decltype(&CloseHandle)> closed(file, &CloseHandle);
    return GetFileInformationByHandle(file, &info) != 0;
}

}  // namespace

ProgressWindow::ProgressWindow(ProgressHandler handler, void* context)
    : context_{RegisterWindowMessageA(KORM_BANNER), handler, context} {
    // The class is registered once for the process, before any window of
    // it is made: batch threads make theirs at the same moment.
    static const bool registered = [] {
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = &WindowProcedure;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = kClassName;
        return RegisterClassA(&windowClass) != 0;
    }();
    if (!registered) return;
    const HWND window = CreateWindowExA(0, kClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                        GetModuleHandleA(nullptr), &context_);
    handle_ = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window));
}

ProgressWindow::~ProgressWindow() {
    if (handle_ != 0) DestroyWindow(reinterpret_cast<HWND>(static_cast<uintptr_t>(handle_)));
}

void OnInterrupt(void (*onInterrupt)(), void (*onAgain)()) {
    g_onInterrupt = onInterrupt;
    g_onAgain = onAgain;
    SetConsoleCtrlHandler(&ConsoleControl, TRUE);
}

void KeepInterruptsOffThisThread() {}

// A console only: the C runtime's _isatty says yes for any character
// device, NUL among them (and /dev/null under Wine), where a live line per
// file would be bytes thrown away.
bool StderrIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

void SetEngineVariable(const char* name, const std::string& value) {
    SetEnvironmentVariableA(name, value.c_str());
    _putenv_s(name, value.c_str());
}

std::string AbsolutePath(const std::string& path) {
    char full[MAX_PATH];
    const DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    return length == 0 || length >= sizeof full ? path : std::string(full, length);
}

// No signal cuts a write short here; the stream's text mode gives "\r\n".
// Standard error has no buffer, and the C runtime writes such a stream a
// byte at a time: it gets the text in one write.
bool WriteWhole(std::FILE* stream, const std::string& text) {
    if (stream != stderr) return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    std::fflush(stream);
    const auto size = static_cast<unsigned>(text.size());
    return _write(_fileno(stream), text.data(), size) == static_cast<int>(size);
}

bool WriteAll(intptr_t file, const void* bytes, std::size_t size) {
    const char* at = static_cast<const char*>(bytes);
    while (size != 0) {
        const DWORD part = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(reinterpret_cast<HANDLE>(file), at, part, &written, nullptr) || written == 0) return false;
        at += written;
        size -= written;
    }
    return true;
}

bool ProgramArguments(int, char**, std::vector<std::string>& args, std::string& error) {
    int count = 0;
    wchar_t** const wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        error = "the command line cannot be read";
        return false;
    }
    args.clear();
    for (int at = 0; at < count && error.empty(); ++at) {
        // Room for every character in up to four bytes (UTF-8).
        std::string path(4 * std::wcslen(wide[at]) + 1, '\0');
        path.resize(KORM_NarrowPath(wide[at], path.data(), static_cast<unsigned>(path.size())));
        if (path.empty() && wide[at][0] != L'\0') {
            // Shown as near as the code page renders it.
            char shown[KORM_PATH_SIZE] = {};
            WideCharToMultiByte(KORM_PathCodePage(), 0, wide[at], -1, shown, sizeof shown - 1, nullptr, nullptr);
            error = std::string(shown) + ": no path in code page " + std::to_string(KORM_PathCodePage()) +
                    " names it";
        }
        args.push_back(std::move(path));
    }
    LocalFree(wide);
    return error.empty();
}

bool NamesAreUtf8() { return KORM_PathCodePage() == CP_UTF8; }

std::size_t LiteralPrefixLength(const std::string& path) { return path.rfind("\\\\?\\", 0) == 0 ? 4 : 0; }

bool SameFile(const char* path, const char* input) {
    BY_HANDLE_FILE_INFORMATION first, second;
    return std::strcmp(path, "-") != 0 && Identify(path, first) && Identify(input, second) &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The console's code page need not hold the ellipsis character.
const char kEllipsis[] = "...";

PathKind Probe(const char* path) {
    const char* part = path;
    for (const char* at = path; *at != '\0'; ++at) {
        if (IsSeparator(*at)) part = at + 1;
    }
    if (std::strpbrk(part, "*?") != nullptr) {
        WIN32_FIND_DATAA found;
        const HANDLE search = FindFirstFileA(path, &found);
        if (search == INVALID_HANDLE_VALUE) return PathKind::Missing;
        PathKind kind = PathKind::Missing;
        const std::string folder(path, part);
        // A pattern selects the files of its folder: folders leave it naming
        // no file, and files that the walk's patterns leave out none to scan.
        do {
            if (std::strcmp(found.cFileName, ".") == 0 || std::strcmp(found.cFileName, "..") == 0) continue;
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                if (kind == PathKind::Missing) kind = PathKind::NoFile;
            } else {
                kind = KORM_WalkLeavesOut((folder + found.cFileName).c_str(), 0) != 0 ? PathKind::LeftOut
                                                                                      : PathKind::Pattern;
            }
        } while (kind != PathKind::Pattern && FindNextFileA(search, &found));
        FindClose(search);
        return kind;
    }
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME
                   ? PathKind::Missing
                   : PathKind::Unknown;
    }
    // A link or a junction whose target is not there names nothing to scan.
    BY_HANDLE_FILE_INFORMATION target;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && !Identify(path, target)) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return PathKind::BrokenLink;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return PathKind::Folder;
    if (IsDevice(path)) return PathKind::Device;
    return PathKind::File;
}

}  // namespace kormscan
