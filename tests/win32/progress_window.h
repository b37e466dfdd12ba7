// A real message-only window that keeps a copy of every progress record it
// is sent, and can call an abort export while it handles a message.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kormw32.h"

struct ProgressMessage {
    WPARAM form = 0;  // KORM_PROGRESS_SCAN, _SETUP or _SKIPPED (reason in result, length in size)
    std::string path;
    uint16_t kind = 0;
    uint16_t result = 0;
    uint16_t time = 0;
    uint16_t date = 0;
    uint8_t attributes = 0;
    uint32_t size = 0;
    uint32_t options = 0;
    uint32_t count2to4 = 0;
    uint32_t count5 = 0;
};

class ProgressWindow {
public:
    using Abort = void(KORM_API*)(void);

    // A message-only window, or a top-level one, which a broadcast reaches.
    explicit ProgressWindow(bool topLevel = false);
    ~ProgressWindow();
    ProgressWindow(const ProgressWindow&) = delete;
    ProgressWindow& operator=(const ProgressWindow&) = delete;

    // The 32-bit handle for a request's window field.
    uint32_t handle() const { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window_)); }
    const std::vector<ProgressMessage>& messages() const { return messages_; }

    // Calls abort while it handles the message that makes count messages.
    void AbortAt(size_t count, Abort abort) {
        abortAt_ = count;
        abort_ = abort;
    }

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void Record(WPARAM form, LPARAM record);

    HWND window_ = nullptr;
    UINT progressMessage_ = 0;
    std::vector<ProgressMessage> messages_;
    size_t abortAt_ = 0;
    Abort abort_ = nullptr;
};
