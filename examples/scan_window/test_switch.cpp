/*
 * Turns the command line into a TestSwitch and, when a batch ends, writes the window's visible
 * state to a file of tab-separated lines and can keep the window up until standard input ends. The
 * report is read back by sending messages to the control handles passed in, and is completed with
 * facts about the running program itself. No state is kept between calls: what the switches asked
 * for travels in the caller's TestSwitch.
 */
#include "test_switch.h"

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "resource.h"

namespace scan_window {
namespace {

constexpr int kTextSize = 512;

bool Is(const wchar_t* argument, const wchar_t* name) { return _wcsicmp(argument, name) == 0; }

// The file of the comctl32 that this program's imports were bound to: the
// side-by-side common controls 6 when the manifest took effect.
void CommonControlsFile(char (&path)[MAX_PATH]) {
    path[0] = '\0';
    HMODULE module = nullptr;
    // With FROM_ADDRESS the second argument is an address inside the wanted module, not a name.
    // UNCHANGED_REFCOUNT takes no reference, so there is no FreeLibrary to pair with it.
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<const char*>(reinterpret_cast<void*>(&InitCommonControlsEx)), &module)) {
        GetModuleFileNameA(module, path, sizeof path);
    }
}

// The program's file version, from its version resource.
void FileVersion(char (&text)[64]) {
    std::strcpy(text, "none");
    char path[MAX_PATH];
    if (GetModuleFileNameA(nullptr, path, sizeof path) == 0) return;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    if (size == 0) return;
    void* const block = std::malloc(size);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // VerQueryValueA points fixed into block, so the numbers must be formatted before block is
    // freed. On any failure the text stays "none".
    if (block != nullptr && GetFileVersionInfoA(path, 0, size, block) &&
        VerQueryValueA(block, "\\", reinterpret_cast<void**>(&fixed), &length) && length >= sizeof *fixed) {
        // Each DWORD packs two 16-bit parts, high part first: 0x00020001 prints as "2.1".
        std::snprintf(text, sizeof text, "%lu.%lu.%lu.%lu", fixed->dwFileVersionMS >> 16,
                      fixed->dwFileVersionMS & 0xFFFF, fixed->dwFileVersionLS >> 16, fixed->dwFileVersionLS & 0xFFFF);
    }
    std::free(block);
}

DWORD WINAPI WaitForInputEnd(void* window) {
    char buffer[64];
    DWORD got = 0;
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    // The bytes read are discarded; only the end of input (zero bytes) or a failed read ends the
    // loop.
    while (ReadFile(input, buffer, sizeof buffer, &got, nullptr) && got != 0) {
    }
    // Posted, because a window can be destroyed only by the thread that created it.
    PostMessageA(static_cast<HWND>(window), WM_CLOSE, 0, 0);
    return 0;
}

}  // namespace

// The folder, typed and report fields point into argv, so argv must outlive their use. On false,
// result keeps whatever the earlier switches set.
bool ParseTestSwitch(int argc, wchar_t** argv, TestSwitch& result) {
    for (int at = 1; at < argc; ++at) {
        const wchar_t* const argument = argv[at];
        const bool hasValue = at + 1 < argc;
        // A switch that needs a value but stands last matches no branch and ends in return false.
        // The ++at consumes the value, so a folder named "/exit" is not taken for a switch.
        if (Is(argument, L"/scan") && hasValue) result.folder = argv[++at];
        else if (Is(argument, L"/type") && hasValue) result.typed = argv[++at];
        else if (Is(argument, L"/browse")) result.browse = true;
        else if (Is(argument, L"/enter")) result.enter = true;
        else if (Is(argument, L"/report") && hasValue) result.report = argv[++at];
        else if (Is(argument, L"/stop") && hasValue) result.stopAt = std::wcstoul(argv[++at], nullptr, 10);
        else if (Is(argument, L"/close") && hasValue) result.closeAt = std::wcstoul(argv[++at], nullptr, 10);
        else if (Is(argument, L"/flat")) result.flat = true;
        else if (Is(argument, L"/allkinds")) result.allKinds = true;
        else if (Is(argument, L"/setup")) result.setup = true;
        else if (Is(argument, L"/hold")) result.hold = true;
        else if (Is(argument, L"/exit")) result.exit = true;
        else return false;
    }
    return true;
}

bool WriteReport(const wchar_t* file, HWND list, HWND status, HWND progress, HWND folder, uint32_t stoppedAt) {
    FILE* const out = _wfopen(file, L"wb");
    if (out == nullptr) return false;
    char text[kTextSize];
    const int items = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
    const auto header = reinterpret_cast<HWND>(SendMessageA(list, LVM_GETHEADER, 0, 0));
    // A list view has no message for its column count, so its header control is asked.
    const int columns = static_cast<int>(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0));
    for (int item = 0; item < items; ++item) {
        std::fputs("item", out);
        for (int column = 0; column < columns; ++column) {
            LVITEMA cell = {};
            cell.iSubItem = column;
            cell.pszText = text;
            cell.cchTextMax = sizeof text;
            // Emptied before every read, so a cell that yields nothing cannot repeat the previous
            // one.
            text[0] = '\0';
            SendMessageA(list, LVM_GETITEMTEXTA, item, reinterpret_cast<LPARAM>(&cell));
            std::fprintf(out, "\t%s", text);
        }
        std::fputc('\n', out);
    }
    text[0] = '\0';
    // SB_GETTEXTA takes no buffer size, so the length, in the low word, is checked first: 511
    // characters fit with the terminator, 512 leave the text empty.
    if (LOWORD(SendMessageA(status, SB_GETTEXTLENGTHA, 0, 0)) < sizeof text) {
        SendMessageA(status, SB_GETTEXTA, 0, reinterpret_cast<LPARAM>(text));
    }
    std::fprintf(out, "status\t%s\n", text);
    text[0] = '\0';
    if (LOWORD(SendMessageA(status, SB_GETTEXTLENGTHA, 1, 0)) < sizeof text) {
        SendMessageA(status, SB_GETTEXTA, 1, reinterpret_cast<LPARAM>(text));
    }
    std::fprintf(out, "engine\t%s\n", text);
    // With FALSE, PBM_GETRANGE returns the upper limit of the range.
    std::fprintf(out, "progress\t%ld of %ld\n", static_cast<long>(SendMessageA(progress, PBM_GETPOS, 0, 0)),
                 static_cast<long>(SendMessageA(progress, PBM_GETRANGE, FALSE, 0)));
    if (stoppedAt != 0) std::fprintf(out, "stop pressed after\t%lu\n", static_cast<unsigned long>(stoppedAt));
    text[0] = '\0';
    GetWindowTextA(folder, text, sizeof text);
    std::fprintf(out, "folder\t%s\n", text);

    char controls[MAX_PATH];
    CommonControlsFile(controls);
    std::fprintf(out, "common controls\t%s\n", controls);
    std::fprintf(out, "dpi aware\t%s\n", IsProcessDPIAware() ? "yes" : "no");
    char version[64];
    FileVersion(version);
    std::fprintf(out, "version\t%s\n", version);
    std::fprintf(out, "icon\t%s\n",
                 LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(SCAN_WINDOW_ICON)) != nullptr ? "yes" : "no");
    // Closing flushes what is still buffered, so a failure of that last write gives false.
    return std::fclose(out) == 0;
}

// Returns at once, leaving the caller's message loop free to keep the window painted while the
// thread waits.
void HoldUntilInputEnds(HWND window) {
    DWORD written = 0;
    static const char kReady[] = "ready\n";
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), kReady, sizeof kReady - 1, &written, nullptr);
    const HANDLE thread = CreateThread(nullptr, 0, &WaitForInputEnd, window, 0, nullptr);
    // Closing the handle does not end the thread. Without a thread nothing would watch the input,
    // so the close is posted immediately.
    if (thread != nullptr) CloseHandle(thread);
    else PostMessageA(window, WM_CLOSE, 0, 0);
}

}  // namespace scan_window
