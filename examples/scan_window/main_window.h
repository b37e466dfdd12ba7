// The main window: a folder field with Browse, three check boxes, Scan /
// Stop, a progress bar, the current file, a list of the files with a
// finding and a status line with the verdict.
#pragma once

#include <windows.h>

#include <cstdint>

#include "batch.h"
#include "engine_words.h"
#include "test_switch.h"

namespace scan_window {

class MainWindow {
public:
    explicit MainWindow(const TestSwitch& testSwitch) : switch_(testSwitch) {}
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    bool Create(HINSTANCE instance, int show);
    // The last batch's verdict (0 before the first ends).
    uint16_t Verdict() const { return verdict_; }

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);

    void CreateControls();
    void Layout() const;
    int Scaled(int pixels) const { return MulDiv(pixels, dpi_, 96); }
    void Browse();
    void StartBatch();
    void PressStop();
    void SetRunning(bool running);
    void OnCounted(uint32_t files);
    void OnProgress(WPARAM form, LPARAM record);
    void OnDone(uint16_t verdict);
    // What the switches ask for once a batch has ended or could not start.
    void Finished();
    void AddRow(const char* path, const char* result, const char* virus);
    void ShowCount() const;
    void Close();

    const TestSwitch& switch_;
    HWND window_ = nullptr;
    HWND label_ = nullptr;
    HWND folder_ = nullptr;
    HWND browse_ = nullptr;
    HWND subfolders_ = nullptr;
    HWND allKinds_ = nullptr;
    HWND setup_ = nullptr;
    HWND scan_ = nullptr;
    HWND progress_ = nullptr;
    HWND current_ = nullptr;
    HWND count_ = nullptr;
    HWND list_ = nullptr;
    HWND status_ = nullptr;
    HFONT font_ = nullptr;
    int dpi_ = 96;

    UINT progressMessage_ = 0;
    EngineWords words_;
    Batch batch_;
    bool setupBatch_ = false;
    uint32_t total_ = 0;  // 0: not known
    uint32_t reported_ = 0;
    uint32_t findings_ = 0;
    uint32_t passedOver_ = 0;  // what the walk told it passed over
    // A setup's files reported but not set up: their own setup failed, or
    // their folder's checksum file could not be written.
    uint32_t notSetUp_ = 0;
    uint32_t unwritten_ = 0;  // checksum files a setup could not write
    // The folder of the files set up last, and how many: a folder's checksum
    // file is closed after its files and before its subfolders.
    char setUpFolder_[KORM_PATH_SIZE] = "";
    uint32_t setUpInFolder_ = 0;
    uint32_t stoppedAt_ = 0;  // files reported when Stop was pressed
    bool stopPressed_ = false;
    bool closeWhenDone_ = false;
    uint16_t verdict_ = 0;
};

}  // namespace scan_window
