// Where kormscan's text goes: the report to standard output, messages to
// standard error, both also to the log file when one is given, and the live
// line to standard error only when that is a terminal.
#pragma once

#include <cstdio>
#include <string>

namespace kormscan {

class Output {
public:
    Output() = default;
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // False when the log file cannot be written.
    bool OpenLog(const std::string& path);
    void ShowLiveLine(bool show) { live_ = show; }

    void Report(const std::string& text);
    void Message(const std::string& text);  // "kormscan: " goes before it
    // Replaces the live line: "[files] path", shortened in the middle.
    void Live(unsigned files, const std::string& path);
    void ClearLive();
    // The terminal's bell, on standard error only.
    void Bell();
    // False when a write to the log failed.
    bool Finish();
    // Ends the program with status once the line being written is whole,
    // everything written so far flushed; safe from any thread, and no
    // other line starts after it is called.
    [[noreturn]] void EndNow(int status);

private:
    void ClearLiveLocked();

    std::FILE* log_ = nullptr;
    bool logFailed_ = false;
    bool live_ = false;
    bool liveShown_ = false;
};

// A path of more than width characters as its head, an ellipsis and its
// tail, never splitting a UTF-8 sequence.
std::string Shortened(const std::string& path, std::size_t width);

}  // namespace kormscan
