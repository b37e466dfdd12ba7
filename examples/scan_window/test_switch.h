// The command line. With none the window opens empty and waits for a
// person; the switches start a batch at once and, for tests and scripts,
// say what to do when it ends:
//
//   scan_window [/scan FOLDER | /type FOLDER [/browse] /enter] [/flat]
//               [/allkinds] [/setup] [/stop N] [/close N] [/report FILE]
//               [/hold] [/exit]
//
//   /scan FOLDER  fill in the folder and press Scan
//   /type FOLDER  fill in the folder only
//   /browse       press Browse, and OK in the folder dialog as soon as it
//                 is open
//   /enter        then press Enter in the Folder field
//   /flat /allkinds /setup  clear "Include subfolders", tick "All file
//                 kinds", tick "Set up checksum files"
//   /stop N       press Stop when N files have been reported
//   /close N      close the window when N files have been reported
//   /report FILE  when the batch ends, write what the list, the status line,
//                 the progress bar, the Folder field and the program's
//                 resources show into FILE
//   /hold         then write "ready" on standard output and wait until
//                 standard input ends (a screenshot can be taken meanwhile)
//   /exit         then close; the exit status is the verdict
#pragma once

#include <windows.h>

#include <cstdint>

namespace scan_window {

struct TestSwitch {
    const wchar_t* folder = nullptr;
    const wchar_t* typed = nullptr;
    bool browse = false;
    bool enter = false;
    bool flat = false;
    bool allKinds = false;
    bool setup = false;
    uint32_t stopAt = 0;  // 0: never
    uint32_t closeAt = 0;
    const wchar_t* report = nullptr;
    bool hold = false;
    bool exit = false;
};

// From the wide command line, whose folder may hold any character. False
// on a switch it does not know; the program then says so and ends.
bool ParseTestSwitch(int argc, wchar_t** argv, TestSwitch& result);

// Writes the report, reading the controls back as a person sees them.
bool WriteReport(const wchar_t* file, HWND list, HWND status, HWND progress, HWND folder, uint32_t stoppedAt);

// Says "ready" and, on a thread of its own, posts WM_CLOSE to window when
// standard input ends.
void HoldUntilInputEnds(HWND window);

}  // namespace scan_window
