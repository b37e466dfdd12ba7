// scan_window: the windowed KORMW32 client. A person picks a folder and
// presses Scan; the window shows each file as the library reports it, the
// files with a finding and the verdict, and Stop ends the batch after the
// file being scanned. Built against the installed headers (kormw32.h, and
// kormw32_reports.h for the shipped engine's words) and the import library,
// like any client.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdlib>
#include <memory>

#include <kormw32.h>

#include "main_window.h"
#include "test_switch.h"

namespace {

// The wide command line, split as the C library splits the ANSI one.
struct FreeLocal {
    void operator()(wchar_t** block) const { LocalFree(block); }
};
using Arguments = std::unique_ptr<wchar_t*[], FreeLocal>;

// The shell's folder dialog needs COM on this thread.
class ComApartment {
public:
    ComApartment() : ready_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ~ComApartment() {
        if (ready_) CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    const bool ready_;
};

// The engine is open for the program's whole run; the loader has already
// attached the library and connected it to the engine.
class OpenEngine {
public:
    OpenEngine() {
        KORM_OpenParams params = {};  // an empty path: the engine's own signatures
        KORM_OpenLib(&params);
    }
    ~OpenEngine() { KORM_CloseLib(); }
    OpenEngine(const OpenEngine&) = delete;
    OpenEngine& operator=(const OpenEngine&) = delete;
};

constexpr char kUsage[] =
    "scan_window [/scan FOLDER | /type FOLDER [/browse] /enter] [/flat] [/allkinds] [/setup] [/stop N] [/close N]\n"
    "            [/report FILE] [/hold] [/exit]";
constexpr int kExitUsage = 64;
constexpr int kExitNoWindow = 65;

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    scan_window::TestSwitch testSwitch;
    int argc = 0;
    const Arguments argv(CommandLineToArgvW(GetCommandLineW(), &argc));
    if (!argv || !scan_window::ParseTestSwitch(argc, argv.get(), testSwitch)) {
        MessageBoxA(nullptr, kUsage, "KORMW32 Scan", MB_ICONERROR | MB_OK);
        return kExitUsage;
    }
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES | ICC_PROGRESS_CLASS | ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    const ComApartment apartment;
    const OpenEngine engine;

    scan_window::MainWindow window(testSwitch);
    if (!window.Create(instance, show)) return kExitNoWindow;
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        // Tab and the keyboard shortcuts move between the controls.
        if (IsDialogMessageA(GetAncestor(message.hwnd, GA_ROOT), &message)) continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    // Driven by its switches, the program ends with the batch's verdict.
    return testSwitch.exit || testSwitch.hold ? window.Verdict() : 0;
}
