/*
 * Makes a window that gathers progress messages. The constructor registers the window class and
 * passes its own object along as the creation parameter; the window procedure stores that pointer,
 * finds it again for later messages and hands progress messages to Record. Record appends a copy
 * and may then call the abort function, still inside the message. The copies hold nothing of the
 * sender's, so they stay readable after the sender has moved on.
 */
#include "progress_window.h"

#include <cstring>

namespace {

constexpr char kClassName[] = "KormProgressWindow";

// One class for the process, registered before any window of it is made.
// Threads that each make a window race here: under Wine the loser of two
// registrations at once could make its window before the winner's class
// was there to find, and a batch with no window hears nothing.
bool RegisterClassOnce(WNDPROC procedure) {
    // The language runs a static local's initialiser once and makes other threads wait for it. A
    // failed registration is kept too: later calls return false without another try.
    static const bool registered = [procedure] {
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = procedure;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = kClassName;
        return RegisterClassA(&windowClass) != 0;
    }();
    return registered;
}

std::string PathField(const char (&path)[KORM_PATH_SIZE]) {
    // A path that fills the field has no terminator; the bound then ends the string at
    // KORM_PATH_SIZE characters.
    return std::string(path, strnlen(path, sizeof path));
}

}  // namespace

ProgressWindow::ProgressWindow(bool topLevel) : progressMessage_(RegisterWindowMessageA(KORM_BANNER)) {
    if (!RegisterClassOnce(&Procedure)) return;
    window_ = CreateWindowExA(0, kClassName, "", topLevel ? WS_POPUP : 0, 0, 0, 0, 0,
                              topLevel ? nullptr : HWND_MESSAGE, nullptr, GetModuleHandleA(nullptr), this);
}

ProgressWindow::~ProgressWindow() {
    if (window_ != nullptr) {
        DestroyWindow(window_);
    }
}

LRESULT CALLBACK ProgressWindow::Procedure(HWND window, UINT message, WPARAM wParam,
                                           LPARAM lParam) {
    // Messages sent before WM_NCCREATE find a null pointer and get the default handling.
    // WM_NCCREATE itself must go on to DefWindowProcA as well, because a zero reply would cancel
    // the window.
    if (message == WM_NCCREATE) {
        const auto* const create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* const self = reinterpret_cast<ProgressWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    // A failed RegisterWindowMessageA gives 0, which is also the number of WM_NULL; without the
    // zero test such a message would be read as a record.
    if (self != nullptr && self->progressMessage_ != 0 && message == self->progressMessage_) {
        self->Record(wParam, lParam);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void ProgressWindow::Record(WPARAM form, LPARAM record) {
    // The entry is added before the form is looked at, so an unknown form still counts as a
    // message, with the other fields at their defaults.
    ProgressMessage& copy = messages_.emplace_back();
    copy.form = form;
    // Copied while the message is handled: the record is rewritten after.
    if (form == KORM_PROGRESS_SCAN) {
        KORM_ScanProgress progress;
        std::memcpy(&progress, reinterpret_cast<const void*>(record), sizeof progress);
        copy.path = PathField(progress.file.file.path);
        copy.kind = progress.file.file.kind;
        copy.time = progress.file.file.time;
        copy.date = progress.file.file.date;
        copy.attributes = progress.file.file.attributes;
        copy.size = progress.file.file.size;
        copy.options = progress.file.file.options;
        copy.count2to4 = progress.file.count2to4;
        copy.count5 = progress.file.count5;
        copy.result = progress.result;
    } else if (form == KORM_PROGRESS_SETUP) {
        KORM_SetupProgress progress;
        std::memcpy(&progress, reinterpret_cast<const void*>(record), sizeof progress);
        copy.path = PathField(progress.file.path);
        copy.kind = progress.file.kind;
        copy.time = progress.file.time;
        copy.date = progress.file.date;
        copy.attributes = progress.file.attributes;
        copy.size = progress.file.size;
        copy.options = progress.file.options;
        copy.result = progress.result;
    } else if (form == KORM_PROGRESS_SKIPPED) {
        KORM_SkippedRecord skipped;
        std::memcpy(&skipped, reinterpret_cast<const void*>(record), sizeof skipped);
        copy.path = PathField(skipped.path);
        copy.size = skipped.length;
        copy.result = skipped.reason;
    }
    // Equality makes the abort fire once: with abortAt_ 3 only the third message calls it. The
    // size is at least 1 here, so 0 never matches.
    if (abort_ != nullptr && messages_.size() == abortAt_) {
        abort_();
    }
}
