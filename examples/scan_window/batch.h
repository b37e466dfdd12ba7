// One batch on a worker thread of its own.
//
// The batch sends its progress message straight to the main window, which
// belongs to another thread: SendMessageA then waits until the main window
// has handled the message, so the record can be read in place and no file
// is scanned while the window reads the last one. Between two files the
// main thread is free, so the window paints and Stop is handled at once:
// its handler calls KORM_AbortScan (safe from any thread), and the batch
// ends after the file being scanned at that moment. A batch on the main
// thread would freeze the window for the time of every file.
//
// Before the batch the worker counts the files it will report, so that the
// progress bar can show how far the batch is; the bar is indeterminate until
// the count is known.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

#include <kormw32.h>

namespace scan_window {

// Posted to the main window by the worker.
constexpr UINT kCountedMessage = WM_APP + 1;  // wParam: the number of files
constexpr UINT kDoneMessage = WM_APP + 2;     // wParam: the verdict

struct Job {
    char path[KORM_PATH_SIZE];
    bool subfolders;
    bool allKinds;
    bool setup;  // build checksum files instead of scanning
};

// The checksum file that a setup builds in every folder it walks.
inline constexpr char kChecksumName[] = "CHECKSUM.KRM";

class Batch {
public:
    Batch() = default;
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    // Starts the worker; its messages go to window. False if no thread.
    bool Start(const Job& job, HWND window);
    bool Running() const { return thread_ != nullptr; }
    // Asks the batch to stop after the current file; the count stops too.
    void Stop();
    bool StopRequested() const { return stop_.load(); }
    // After kDoneMessage: the worker has nothing left to do; wait for it.
    void Join();

private:
    static DWORD WINAPI Run(void* self);
    uint32_t Count(char* folder, std::size_t length) const;
    bool Chosen(const char* name) const;
    uint16_t Walk() const;

    Job job_ = {};
    HWND window_ = nullptr;
    HANDLE thread_ = nullptr;
    std::atomic<bool> stop_{false};
};

}  // namespace scan_window
