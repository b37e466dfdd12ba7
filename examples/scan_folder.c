/*
 * scan_folder: the smallest complete KORMW32 client. It scans one folder and
 * its subfolders, prints every file the library reports and the verdict.
 *
 *   scan_folder FOLDER
 */
#include <stdio.h>
#include <string.h>

#include <kormw32.h>

#if defined(_WIN32)
#include <windows.h>
#endif

static unsigned progressMessage;

/* One progress message per scanned file; the record lives only while the
 * message is handled. */
static void Report(uintptr_t wParam, const void *record)
{
    if (wParam == KORM_PROGRESS_SCAN) {
        const KORM_ScanProgress *scan = (const KORM_ScanProgress *)record;
        printf("%s\tkind %u\tresult %u\n", scan->file.file.path, (unsigned)scan->file.file.kind,
               (unsigned)scan->result);
    }
}

#if defined(_WIN32)

static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (progressMessage != 0 && message == progressMessage) {
        Report(wParam, (const void *)lParam);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

/* The loader has attached the library; a message-only window receives. */
static uint32_t CreateProgressWindow(void)
{
    WNDCLASSA windowClass;
    memset(&windowClass, 0, sizeof windowClass);
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = GetModuleHandleA(NULL);
    windowClass.lpszClassName = "scan_folder";
    if (!RegisterClassA(&windowClass)) return 0;
    progressMessage = RegisterWindowMessageA(KORM_BANNER);
    return (uint32_t)(uintptr_t)CreateWindowA("scan_folder", "", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL,
                                              windowClass.hInstance, NULL);
}

static void DestroyProgressWindow(uint32_t window) { DestroyWindow((HWND)(uintptr_t)window); }

#else

static intptr_t WindowProc(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam,
                           void *context)
{
    (void)window;
    (void)context;
    if (message == progressMessage) Report(wParam, (const void *)lParam);
    return 0;
}

/* On the host the client attaches the library, as the Windows loader would. */
static uint32_t CreateProgressWindow(void)
{
    static int module;
    if (!KORM_HostEntry(&module, 1, NULL)) return 0;
    progressMessage = KORM_HostRegisterWindowMessage(KORM_BANNER);
    return KORM_HostCreateWindow(WindowProc, NULL);
}

static void DestroyProgressWindow(uint32_t window) { KORM_HostDestroyWindow(window); }

#endif

int main(int argc, char **argv)
{
    KORM_ScanRequest request;
    uint32_t window;
    uint16_t verdict;

    if (argc != 2 || strlen(argv[1]) >= sizeof request.path) {
        fprintf(stderr, "usage: scan_folder FOLDER\n");
        return 2;
    }
    window = CreateProgressWindow();
    if (window == 0) {
        fprintf(stderr, "scan_folder: the library or its engine could not be loaded\n");
        return 2;
    }

    memset(&request, 0, sizeof request);
    strcpy(request.path, argv[1]);
    request.options = KORM_SCAN_RECURSE;
    request.window = window;
    verdict = KORM_ScanPath(&request, 0);

    printf("verdict %u\n", (unsigned)verdict);
    DestroyProgressWindow(window);
    return verdict == 1 ? 0 : 1;
}
