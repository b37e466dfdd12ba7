/*
 * Runs the scan window on the main thread: it builds the controls, turns the field and the check
 * boxes into a Job and shows what the batch reports. StartBatch resets the counters and starts the
 * worker; OnProgress then adds rows and counts, and OnDone joins the worker, works out the verdict
 * and writes the status line. The counters are touched on this thread alone, so they need no lock.
 * Finished comes last and does what the switches ask for, and a close during a batch is put off
 * until then.
 */
#include "main_window.h"

#include <commctrl.h>
#include <shlobj.h>

#include <kormw32_paths.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "resource.h"

namespace scan_window {
namespace {

constexpr char kClassName[] = "KORMW32 scan window";
constexpr char kTitle[] = "KORMW32 Scan";
// Must differ from the batch's messages, WM_APP + 1 and WM_APP + 2, which reach the same window.
constexpr UINT kReadyMessage = WM_APP + 3;  // posted once the window has painted its end state

// Control identifiers, for WM_COMMAND.
enum : int { kFolderLabel = 100, kFolder, kBrowse, kSubfolders, kAllKinds, kSetup, kScan, kProgress, kCurrent, kCount, kList, kStatus };

// Layout, in pixels at 96 DPI.
constexpr int kMargin = 8;
constexpr int kRow = 23;
constexpr int kLabelWidth = 44;
constexpr int kButtonWidth = 84;
constexpr int kCountWidth = 130;
constexpr int kClientWidth = 660;
constexpr int kClientHeight = 440;
constexpr int kMinimumWidth = 480;
constexpr int kMinimumHeight = 300;
constexpr int kColumnWidths[] = {380, 120, 130};
constexpr const char* kColumnTitles[] = {"File", "Result", "Virus"};
constexpr int kColumns = static_cast<int>(sizeof kColumnWidths / sizeof kColumnWidths[0]);
static_assert(sizeof kColumnTitles / sizeof kColumnTitles[0] == kColumns, "a title for every column");
constexpr UINT kMarqueeMilliseconds = 30;
// OnProgress also compares the result of a single file with it, to tell a failed setup from a
// finding.
constexpr uint16_t kSetupFailed = 2;  // a setup's verdict when anything of it failed
constexpr uint16_t kNotScanned = KORM_VERDICT_NOT_SCANNED;

// Null until WM_NCCREATE has stored the pointer; Procedure tests for that.
MainWindow* FromWindow(HWND window) { return reinterpret_cast<MainWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA)); }

bool Checked(HWND box) { return SendMessageA(box, BM_GETCHECK, 0, 0) == BST_CHECKED; }

void Check(HWND box, bool on) { SendMessageA(box, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0); }

// The record's path field, terminated within its 260 bytes whatever it holds.
void CopyPath(const char* field, char (&path)[KORM_PATH_SIZE]) {
    std::memcpy(path, field, sizeof path);
    path[sizeof path - 1] = '\0';
}

// The length of a path's folder, its last separator included; a lead byte's
// trail is never taken for one.
size_t FolderLength(const char* path) {
    // For C:\A\b.txt the result is 5, the length of C:\A\; a path without a backslash gives 0.
    const char* end = path;
    for (const char* at = path; *at != '\0'; at = CharNextA(at)) {
        if (*at == '\\') end = at + 1;
    }
    return static_cast<size_t>(end - path);
}

// Compares bytes, so the same folder spelled in another case counts as a different one. An emptied
// setUpFolder_ has length 0 and so matches no path that contains a backslash.
bool SameFolder(const char* path, const char* other) {
    const size_t length = FolderLength(path);
    return length == FolderLength(other) && std::memcmp(path, other, length) == 0;
}

// What a walk passed over, in the list's Result column.
const char* SkippedWords(uint16_t reason) {
    switch (reason) {
        case KORM_SKIPPED_UNREADABLE: return "not scanned: cannot read the folder";
        case KORM_SKIPPED_FILE_LONG: return "not scanned: path longer than 259 characters";
        case KORM_SKIPPED_FOLDER_LONG: return "not scanned: folder path too long";
        case KORM_SKIPPED_MISSING: return "not scanned: no longer there";
        default: return "not scanned";
    }
}

// Why a folder cannot be scanned at all, by the error of its attributes.
const char* UnscannableWords(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME: return "there is no such folder";
        default: return "it cannot be read";
    }
}

// Opens the folder dialog at the folder typed in the field; for the tests,
// presses its OK at once.
struct BrowseStart {
    const wchar_t* folder;
    bool pressOk;
};

// data is the lParam of BROWSEINFOW, here the BrowseStart on Browse's stack. It stays valid
// because SHBrowseForFolderW returns only after the dialog has closed.
int CALLBACK BrowseEvent(HWND dialog, UINT message, LPARAM, LPARAM data) {
    if (message != BFFM_INITIALIZED) return 0;
    const auto& start = *reinterpret_cast<const BrowseStart*>(data);
    if (start.folder[0] != L'\0') SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(start.folder));
    // Posted rather than sent, so this callback returns before the dialog handles the press.
    if (start.pressOk) PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    return 0;
}

// PBM_SETMARQUEE needs a bar that has the marquee style, so the style is changed first. With the
// style gone the bar shows a position again, which OnCounted and OnDone rely on.
void SetMarquee(HWND bar, bool on) {
    const LONG_PTR style = GetWindowLongPtrA(bar, GWL_STYLE);
    SetWindowLongPtrA(bar, GWL_STYLE, on ? style | PBS_MARQUEE : style & ~static_cast<LONG_PTR>(PBS_MARQUEE));
    SendMessageA(bar, PBM_SETMARQUEE, on, kMarqueeMilliseconds);
}

}  // namespace

// The message number, the engine's words and dpi_ are all set before the window is made, because
// CreateWindowExA already runs WM_CREATE, and the handlers use them. False means that the class or
// the window could not be made; a batch that does not start leaves the result true.
bool MainWindow::Create(HINSTANCE instance, int show) {
    // The same string gives the same number to whoever registers it, which is how the sender and
    // this window agree. 0 means failure, and Handle then skips the comparison.
    progressMessage_ = RegisterWindowMessageA(KORM_BANNER);
    words_.Detect();

    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &MainWindow::Procedure;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(SCAN_WINDOW_ICON));
    windowClass.hIconSm = static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(SCAN_WINDOW_ICON), IMAGE_ICON,
                                                        GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    // A system colour serves as a class brush when it is given as its index plus one.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kClassName;
    if (RegisterClassExA(&windowClass) == 0) return false;

    const HDC screen = GetDC(nullptr);
    // Every layout constant goes through Scaled with this value: at 144 DPI the margin of 8
    // becomes 8 * 144 / 96 = 12 pixels.
    dpi_ = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);

    // The wanted size is that of the client area. AdjustWindowRectEx moves the edges outwards by
    // the frame, left and top below zero, so the window's size is the difference of the edges.
    RECT frame = {0, 0, Scaled(kClientWidth), Scaled(kClientHeight)};
    constexpr DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    AdjustWindowRectEx(&frame, style, FALSE, WS_EX_CONTROLPARENT);
    window_ = CreateWindowExA(WS_EX_CONTROLPARENT, kClassName, kTitle, style, CW_USEDEFAULT, CW_USEDEFAULT,
                              frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, instance, this);
    if (window_ == nullptr) return false;
    ShowWindow(window_, show);
    UpdateWindow(window_);
    // The typed text goes in before Browse, which opens its dialog at whatever the field holds.
    if (switch_.typed != nullptr) SetWindowTextW(folder_, switch_.typed);
    if (switch_.browse) Browse();
    if (switch_.enter) {
        // As the keyboard would: the key reaches the field through the message loop.
        SetFocus(folder_);
        PostMessageW(folder_, WM_KEYDOWN, VK_RETURN, 0x001C0001);
        PostMessageW(folder_, WM_KEYUP, VK_RETURN, 0xC01C0001);
    }
    // This runs before Create returns, so a batch may already be under way by then; its messages
    // wait until this thread takes them.
    if (switch_.folder != nullptr) {
        SetWindowTextW(folder_, switch_.folder);
        StartBatch();
    }
    return true;
}

// WM_SETFONT only lends the font to the controls, so it stays this object's to delete.
MainWindow::~MainWindow() {
    if (font_ != nullptr) DeleteObject(font_);
}

// CreateWindowExA passes this through lpCreateParams. window_ is stored here because WM_CREATE
// needs it before CreateWindowExA has returned. Messages that come before WM_NCCREATE, such as the
// first WM_GETMINMAXINFO, find no object and get the default handling.
LRESULT CALLBACK MainWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* const self = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
        self->window_ = window;
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    MainWindow* const self = FromWindow(window);
    return self != nullptr ? self->Handle(message, wParam, lParam) : DefWindowProcA(window, message, wParam, lParam);
}

LRESULT MainWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    // The library's progress message has a number of its own, learnt by name.
    if (progressMessage_ != 0 && message == progressMessage_) {
        OnProgress(wParam, lParam);
        return 0;
    }
    switch (message) {
        case WM_CREATE:
            CreateControls();
            return 0;
        case WM_SIZE:
            Layout();
            return 0;
        case WM_GETMINMAXINFO: {
            auto* const limits = reinterpret_cast<MINMAXINFO*>(lParam);
            limits->ptMinTrackSize = {Scaled(kMinimumWidth), Scaled(kMinimumHeight)};
            return 0;
        }
        case DM_GETDEFID:
            // Scan (or Stop) is the default button: Enter in any field presses it.
            return MAKELRESULT(kScan, DC_HASDEFID);
        case WM_COMMAND:
            // The folder field sends its notifications by WM_COMMAND as well; those with another
            // code go to the default handling.
            if (HIWORD(wParam) != BN_CLICKED) break;
            switch (LOWORD(wParam)) {
                case kBrowse: Browse(); return 0;
                // One button serves for both actions, and the state of the batch decides, not the
                // caption.
                case kScan: batch_.Running() ? PressStop() : StartBatch(); return 0;
                // An automatic check box has already changed its state when the click arrives, so
                // Checked gives the new one.
                case kSetup: SetWindowTextA(scan_, Checked(setup_) ? "&Set up" : "&Scan"); return 0;
                default: break;
            }
            break;
        case kCountedMessage:
            OnCounted(static_cast<uint32_t>(wParam));
            return 0;
        case kDoneMessage:
            OnDone(static_cast<uint16_t>(wParam));
            return 0;
        case kReadyMessage:
            HoldUntilInputEnds(window_);
            return 0;
        // The default handling would destroy the window at once, even with a batch running; Close
        // decides when that may happen.
        case WM_CLOSE:
            Close();
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            break;
    }
    return DefWindowProcA(window_, message, wParam, lParam);
}

// The controls are made with size zero and get their places from Layout. The order of creation is
// the Tab order, and it also puts the label directly before the field, so that the label's Alt key
// leads to the field.
void MainWindow::CreateControls() {
    NONCLIENTMETRICSA metrics = {};
    metrics.cbSize = sizeof metrics;
    if (SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
        // If the metrics cannot be read, font_ stays null and the controls keep their default
        // font.
        font_ = CreateFontIndirectA(&metrics.lfMessageFont);
    }
    const HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(window_, GWLP_HINSTANCE));
    const auto make = [&](DWORD extended, const char* type, const char* text, DWORD style, int id) {
        const HWND control = CreateWindowExA(extended, type, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, window_,
                                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
        if (font_ != nullptr) SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
        return control;
    };
    label_ = make(0, "STATIC", "&Folder:", SS_LEFT, kFolderLabel);
    // The folder is typed, chosen or given wide: the ANSI functions would
    // turn what the code page lacks into '?', a wildcard to the library.
    folder_ = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, 0,
                              0, 0, 0, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFolder)), instance,
                              nullptr);
    if (font_ != nullptr) SendMessageW(folder_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    // This limits what a user types, not what SetWindowTextW puts in, so StartBatch checks the
    // length again.
    SendMessageW(folder_, EM_LIMITTEXT, KORM_PATH_SIZE - 1, 0);
    browse_ = make(0, "BUTTON", "&Browse...", WS_TABSTOP | BS_PUSHBUTTON, kBrowse);
    subfolders_ = make(0, "BUTTON", "Include s&ubfolders", WS_TABSTOP | BS_AUTOCHECKBOX, kSubfolders);
    allKinds_ = make(0, "BUTTON", "&All file kinds", WS_TABSTOP | BS_AUTOCHECKBOX, kAllKinds);
    setup_ = make(0, "BUTTON", "Set up &checksum files", WS_TABSTOP | BS_AUTOCHECKBOX, kSetup);
    scan_ = make(0, "BUTTON", "&Scan", WS_TABSTOP | BS_DEFPUSHBUTTON, kScan);
    progress_ = make(0, PROGRESS_CLASSA, "", PBS_SMOOTH, kProgress);
    current_ = make(0, "STATIC", "", SS_LEFT | SS_PATHELLIPSIS | SS_NOPREFIX, kCurrent);
    count_ = make(0, "STATIC", "", SS_RIGHT | SS_NOPREFIX, kCount);
    list_ = make(WS_EX_CLIENTEDGE, WC_LISTVIEWA, "", WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_SINGLESEL, kList);
    status_ = make(0, STATUSCLASSNAMEA, "Choose a folder and press Scan.", SBARS_SIZEGRIP, kStatus);

    Check(subfolders_, !switch_.flat);
    Check(allKinds_, switch_.allKinds);
    Check(setup_, switch_.setup);
    // Setting a check by message raises no click, so the handler that changes the caption does not
    // run for it.
    if (switch_.setup) SetWindowTextA(scan_, "&Set up");

    // A mask of 0 makes the second value replace the extended styles as a whole.
    SendMessageA(list_, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
    for (int column = 0; column < kColumns; ++column) {
        LVCOLUMNA header = {};
        header.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        header.cx = Scaled(kColumnWidths[column]);
        header.pszText = const_cast<char*>(kColumnTitles[column]);
        header.iSubItem = column;
        SendMessageA(list_, LVM_INSERTCOLUMNA, column, reinterpret_cast<LPARAM>(&header));
    }
    SetFocus(folder_);
}

void MainWindow::Layout() const {
    // The status bar is the last control made, so a null here means that the controls are not
    // ready to be placed.
    if (status_ == nullptr) return;
    RECT client;
    GetClientRect(window_, &client);
    // The status bar places itself when it gets WM_SIZE. Its height is measured only after that
    // and taken off the room left for the list.
    SendMessageA(status_, WM_SIZE, 0, 0);
    // The engine's part: what scans, a demonstration above all.
    const int parts[] = {client.right * 11 / 20, -1};
    // The numbers are right edges: in a client area 660 wide the first part ends at 660 * 11 / 20
    // = 363, and -1 takes the second to the window's edge.
    SendMessageA(status_, SB_SETPARTS, 2, reinterpret_cast<LPARAM>(parts));
    SendMessageA(status_, SB_SETTEXTA, 1, reinterpret_cast<LPARAM>(words_.Engine()));
    RECT statusRect;
    GetWindowRect(status_, &statusRect);
    const int width = client.right;
    const int bottom = client.bottom - (statusRect.bottom - statusRect.top);
    const int margin = Scaled(kMargin), row = Scaled(kRow), button = Scaled(kButtonWidth);
    const int left = margin + Scaled(kLabelWidth);
    const int right = width - margin;

    // The moves are collected and applied together by EndDeferWindowPos. The number is only a
    // first size for the collection, which grows when needed.
    HDWP moves = BeginDeferWindowPos(12);
    const auto place = [&](HWND control, int x, int y, int w, int h) {
        // Each call may return a new handle, so the old one must not be used again. Null means
        // failure: the remaining moves are then skipped and EndDeferWindowPos is not called. A
        // narrow window could make a width negative, hence the floor of 0.
        if (moves != nullptr) moves = DeferWindowPos(moves, control, nullptr, x, y, w > 0 ? w : 0, h, SWP_NOZORDER);
    };
    int y = margin;
    place(label_, margin, y + Scaled(4), Scaled(kLabelWidth), row);
    place(folder_, left, y, right - button - margin - left, row);
    place(browse_, right - button, y, button, row);
    y += row + Scaled(6);
    // The last box takes what the division leaves over: 601 pixels split into 200, 200 and 201.
    const int third = (right - left) / 3;
    place(subfolders_, left, y, third, row);
    place(allKinds_, left + third, y, third, row);
    place(setup_, left + 2 * third, y, right - left - 2 * third, row);
    y += row + Scaled(6);
    place(progress_, margin, y + Scaled(2), right - button - margin - margin, row - Scaled(4));
    place(scan_, right - button, y, button, row + Scaled(2));
    y += row + Scaled(8);
    place(current_, margin, y, right - margin - Scaled(kCountWidth) - margin, Scaled(16));
    place(count_, right - Scaled(kCountWidth), y, Scaled(kCountWidth), Scaled(16));
    y += Scaled(16) + Scaled(6);
    place(list_, margin, y, right - margin, bottom - margin - y);
    if (moves != nullptr) EndDeferWindowPos(moves);
}

void MainWindow::Browse() {
    wchar_t typed[KORM_PATH_SIZE] = {};
    GetWindowTextW(folder_, typed, KORM_PATH_SIZE);
    const BrowseStart start = {typed, switch_.browse};
    BROWSEINFOW browse = {};
    browse.hwndOwner = window_;
    browse.lpszTitle = L"Choose the folder to scan.";
    browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    browse.lpfn = &BrowseEvent;
    browse.lParam = reinterpret_cast<LPARAM>(&start);
    const PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&browse);
    // Null means that the dialog was cancelled; the field keeps its text.
    if (chosen == nullptr) return;
    wchar_t path[MAX_PATH];
    // A choice without a file system path leaves the field as it was. The item list belongs to the
    // caller either way and is freed below.
    if (SHGetPathFromIDListW(chosen, path)) SetWindowTextW(folder_, path);
    CoTaskMemFree(chosen);
}

// The length, the emptiness and the code page are checked before anything is reset, so a refusal
// there leaves the last batch's rows and verdict standing. A folder whose attributes cannot be
// read is treated as a batch that has ended: it sets a verdict and goes through Finished.
void MainWindow::StartBatch() {
    Job job = {};
    const int length = GetWindowTextLengthW(folder_);
    // The size includes the terminator, so 259 characters pass and 260 do not. GetWindowTextW
    // would cut a longer text, and the rest could name another folder.
    if (length >= KORM_PATH_SIZE) {
        SetWindowTextA(status_, "The folder's path is longer than 259 characters.");
        return;
    }
    wchar_t folder[KORM_PATH_SIZE] = {};
    GetWindowTextW(folder_, folder, KORM_PATH_SIZE);
    // An empty path is the current folder to the library: never scan that unasked.
    if (folder[0] == L'\0') {
        SetWindowTextA(status_, "Choose a folder first.");
        return;
    }
    if (KORM_NarrowPath(folder, job.path, sizeof job.path) == 0) {
        SetWindowTextA(status_, "No path of this system's code page names the folder: it cannot be scanned.");
        return;
    }
    job.subfolders = Checked(subfolders_);
    job.allKinds = Checked(allKinds_);
    job.setup = Checked(setup_);

    SendMessageA(list_, LVM_DELETEALLITEMS, 0, 0);
    // Kept for the whole batch, because OnDone chooses its words and its way of folding by the
    // mode the batch was started in.
    setupBatch_ = job.setup;
    total_ = reported_ = findings_ = passedOver_ = notSetUp_ = unwritten_ = setUpInFolder_ = stoppedAt_ = 0;
    setUpFolder_[0] = '\0';
    stopPressed_ = false;
    verdict_ = 0;
    // Nothing is scanned in a folder that is not there: never a "clean" for it.
    if (GetFileAttributesA(job.path) == INVALID_FILE_ATTRIBUTES) {
        // Taken at once, before another system call can replace the error.
        const char* const why = UnscannableWords(GetLastError());
        // The 64 bytes beyond the path hold the fixed words and the longer reason, 20 + 23 + 1
        // characters.
        char text[KORM_PATH_SIZE + 64];
        std::snprintf(text, sizeof text, "%s cannot be scanned: %s.", job.path, why);
        SetWindowTextA(status_, text);
        ShowCount();
        verdict_ = job.setup ? kSetupFailed : kNotScanned;
        Finished();
        return;
    }
    // The total is unknown until OnCounted, so the bar runs without a position until then.
    SetMarquee(progress_, true);
    SetWindowTextA(current_, "Counting files...");
    ShowCount();
    SetWindowTextA(status_, job.setup ? "Setting up checksum files..." : "Scanning...");
    if (!batch_.Start(job, window_)) {
        SetMarquee(progress_, false);
        SetWindowTextA(status_, "The batch could not be started.");
        return;
    }
    SetRunning(true);
}

// Pressing again changes nothing, so stoppedAt_ keeps the number of files reported at the first
// press. The button stays disabled until SetRunning enables it at the end of the batch.
void MainWindow::PressStop() {
    if (!batch_.Running() || batch_.StopRequested()) return;
    batch_.Stop();
    stopPressed_ = true;
    stoppedAt_ = reported_;
    EnableWindow(scan_, FALSE);
    SetWindowTextA(scan_, "Stopping");
    SetWindowTextA(status_, "Stopping after the current file...");
}

// The inputs are locked during a batch, since its Job was copied at the start and later changes
// would not reach it. The button is enabled in both directions because PressStop may have disabled
// it, and it takes the focus because a disabled control cannot use the keyboard.
void MainWindow::SetRunning(bool running) {
    for (const HWND control : {folder_, browse_, subfolders_, allKinds_, setup_}) EnableWindow(control, !running);
    EnableWindow(scan_, TRUE);
    SetWindowTextA(scan_, running ? "S&top" : Checked(setup_) ? "&Set up" : "&Scan");
    SetFocus(scan_);
}

// With 0 files total_ keeps its meaning of unknown, and the bar stays indeterminate until OnDone.
void MainWindow::OnCounted(uint32_t files) {
    total_ = files;
    if (files != 0) {
        SetMarquee(progress_, false);
        SendMessageA(progress_, PBM_SETRANGE32, 0, files);
        // Reports may have come in before the count: with 3 files reported out of 10 the bar
        // starts at 3. The walk can also meet more files than were counted, so the position is
        // capped at the total.
        SendMessageA(progress_, PBM_SETPOS, reported_ < files ? reported_ : files, 0);
    }
    // Progress messages are sent, so they overtake this posted one.
    if (reported_ == 0) SetWindowTextA(current_, "");
    ShowCount();
}

// The record is good only until this returns, since the worker then goes on; whatever is kept has
// to be copied. A scanned or set-up file runs on to the shared end, where it is counted in
// reported_. The other forms return before that, so they move neither the bar nor the count.
void MainWindow::OnProgress(WPARAM form, LPARAM record) {
    // A Stop pressed before the batch began was cleared by its start: ask again.
    if (batch_.StopRequested()) batch_.Stop();
    char path[KORM_PATH_SIZE];
    Number number;
    if (form == KORM_PROGRESS_SCAN) {
        const auto& scan = *reinterpret_cast<const KORM_ScanProgress*>(record);
        CopyPath(scan.file.file.path, path);
        if (!EngineWords::IsClean(scan.result)) {
            char virus[64];
            words_.VirusName(scan.result, scan.report, virus);
            AddRow(path, words_.ScanResult(scan.result, number), virus);
            ++findings_;
        }
    } else if (form == KORM_PROGRESS_SETUP) {
        const auto& setup = *reinterpret_cast<const KORM_SetupProgress*>(record);
        CopyPath(setup.file.path, path);
        if (EngineWords::IsClean(setup.result)) {
            if (!SameFolder(path, setUpFolder_)) {
                std::memcpy(setUpFolder_, path, sizeof path);
                setUpInFolder_ = 0;
            }
            ++setUpInFolder_;
        } else {
            AddRow(path, words_.SetupResult(setup.result, setup.report, number), "");
            // Either way the file is also counted in reported_ below; OnDone takes notSetUp_ off
            // again to get the files that were set up.
            ++(setup.result == kSetupFailed ? notSetUp_ : findings_);
        }
    } else if (form == KORM_PROGRESS_CHECKSUMS_UNWRITTEN) {
        // Listed, never a reported file; the records of its folder are lost.
        CopyPath(reinterpret_cast<const KORM_SetupProgress*>(record)->file.path, path);
        AddRow(path, "checksum file not written", "");
        ++unwritten_;
        if (SameFolder(path, setUpFolder_)) {
            notSetUp_ += setUpInFolder_;
            // Emptied so that another message for the same folder cannot count its files twice.
            setUpInFolder_ = 0;
        }
        return;
    } else if (form == KORM_PROGRESS_SKIPPED) {
        // Not a file: listed as not scanned, never counted as reported.
        const auto& skipped = *reinterpret_cast<const KORM_SkippedRecord*>(record);
        CopyPath(skipped.path, path);
        AddRow(path, SkippedWords(skipped.reason), "");
        ++passedOver_;
        return;
    } else {
        return;
    }
    ++reported_;
    SetWindowTextA(current_, path);
    if (total_ != 0) SendMessageA(progress_, PBM_SETPOS, reported_ < total_ ? reported_ : total_, 0);
    ShowCount();
    // As a person would: the click arrives while the next file is scanned.
    if (switch_.stopAt != 0 && reported_ == switch_.stopAt) PostMessageA(scan_, BM_CLICK, 0, 0);
    // reported_ grows by one at a time, so the equality holds for one file of the batch and the
    // message is posted once.
    if (switch_.closeAt != 0 && reported_ == switch_.closeAt) PostMessageA(window_, WM_CLOSE, 0, 0);
}

// The list keeps copies of the texts, so the caller's buffers may go once this returns. The path
// is the item's own text and the other two are subitems 1 and 2, so cells needs one entry fewer
// than there are columns.
void MainWindow::AddRow(const char* path, const char* result, const char* virus) {
    LVITEMA item = {};
    item.mask = LVIF_TEXT;
    item.iItem = static_cast<int>(SendMessageA(list_, LVM_GETITEMCOUNT, 0, 0));
    item.pszText = const_cast<char*>(path);
    const int at = static_cast<int>(SendMessageA(list_, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
    // A negative index means that the row was not inserted, so there is nothing to add cells to.
    if (at < 0) return;
    const char* const cells[] = {result, virus};
    for (int column = 1; column < kColumns; ++column) {
        item.iSubItem = column;
        item.pszText = const_cast<char*>(cells[column - 1]);
        SendMessageA(list_, LVM_SETITEMTEXTA, at, reinterpret_cast<LPARAM>(&item));
    }
}

void MainWindow::ShowCount() const {
    char text[64];
    if (total_ != 0) std::snprintf(text, sizeof text, "%lu of %lu files", static_cast<unsigned long>(reported_),
                                   static_cast<unsigned long>(total_));
    else std::snprintf(text, sizeof text, "%lu files", static_cast<unsigned long>(reported_));
    SetWindowTextA(count_, text);
}

// Progress messages are sent and this one is posted after them, so the counters are final here.
// The verdict is folded before the status text is built, and Finished runs last because it may
// write the report or destroy the window.
void MainWindow::OnDone(uint16_t verdict) {
    batch_.Join();
    // What the walk passed over was not scanned, whatever the engine found.
    verdict_ = passedOver_ == 0 ? verdict
               : setupBatch_    ? KORM_FoldSetupVerdict(verdict, kSetupFailed)
                                : KORM_FoldScanVerdict(verdict, kNotScanned);
    SetMarquee(progress_, false);
    // After a Stop the total stays, so the count can read 3 of 10 files and the bar shows the part
    // that was done.
    if (!stopPressed_) {
        // The walk has the last word: the count before it was an estimate
        // (a folder may have gone or come meanwhile).
        total_ = reported_;
        // A batch without files gets a range and a position of 1, which shows as a full bar.
        SendMessageA(progress_, PBM_SETRANGE32, 0, total_ != 0 ? total_ : 1);
        SendMessageA(progress_, PBM_SETPOS, total_ != 0 ? total_ : 1, 0);
        ShowCount();
    }
    SetWindowTextA(current_, "");
    // With 10 files reported in a setup, 3 of them not set up and 1 entry passed over, this gives
    // 7 done and 4 not done. A file enters notSetUp_ at most once, by its own failure or by its
    // folder's, so the subtraction cannot fall below 0.
    const uint32_t done = setupBatch_ ? reported_ - notSetUp_ : reported_;
    const uint32_t notDone = setupBatch_ ? passedOver_ + notSetUp_ : passedOver_;
    const char* const doneWords = setupBatch_ ? "set up" : "scanned";
    // The general words replace the verdict's own only if the folded verdict is the one for
    // something left undone. Any other verdict keeps its words, and the numbers after it still
    // tell what was left out.
    const bool notAll = (notDone != 0 || unwritten_ != 0) && verdict_ == (setupBatch_ ? kSetupFailed : kNotScanned);
    char notAllWords[32];
    std::snprintf(notAllWords, sizeof notAllWords, "not everything was %s", doneWords);
    char passed[48] = "";
    if (notDone != 0) std::snprintf(passed, sizeof passed, ", %lu not %s", static_cast<unsigned long>(notDone), doneWords);
    char unwritten[48] = "";
    if (unwritten_ != 0) {
        std::snprintf(unwritten, sizeof unwritten, ", %lu checksum file%s not written",
                      static_cast<unsigned long>(unwritten_), unwritten_ == 1 ? "" : "s");
    }
    // Verdict may build its text in here, so it must live until the line is printed.
    Number number;
    char text[256];
    std::snprintf(text, sizeof text, "%s%s. %lu file%s %s, %lu with a finding%s%s.",
                  stopPressed_ ? "Stopped. Verdict so far: " : "Verdict: ",
                  notAll ? notAllWords : words_.Verdict(setupBatch_, verdict_, number),
                  static_cast<unsigned long>(done), done == 1 ? "" : "s", doneWords,
                  static_cast<unsigned long>(findings_), passed, unwritten);
    SetWindowTextA(status_, text);
    SetRunning(false);
    Finished();
}

// The report is written first, while the controls it reads still exist. A close asked for during
// the batch then comes before hold and exit.
void MainWindow::Finished() {
    if (switch_.report != nullptr) {
        WriteReport(switch_.report, list_, status_, progress_, folder_, stopPressed_ ? stoppedAt_ : 0);
    }
    if (closeWhenDone_) {
        DestroyWindow(window_);
        return;
    }
    if (switch_.hold) {
        // Paint everything now; the posted message comes after the paint has
        // reached the screen.
        RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
        PostMessageA(window_, kReadyMessage, 0, 0);
    } else if (switch_.exit) {
        // Posted because StartBatch can lead here while Create is still running; the window then
        // closes from the message loop.
        PostMessageA(window_, WM_CLOSE, 0, 0);
    }
}

void MainWindow::Close() {
    // The batch is waiting for this window to handle its messages: let it
    // end first, then close.
    if (batch_.Running()) {
        // Set even if Stop was pressed earlier and PressStop does nothing: Finished looks at this
        // flag when the batch ends and destroys the window then.
        closeWhenDone_ = true;
        PressStop();
        return;
    }
    DestroyWindow(window_);
}

}  // namespace scan_window
