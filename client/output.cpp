/*
 * Writes the report, messages and live line under one mutex shared by the whole process, so that
 * lines from several threads do not mix. The live line is erased before a report or message is
 * written. Failed log writes are remembered and told once, by Finish.
 */
#include "client/output.h"

#include <cstdlib>
#include <mutex>

#include "client/console.h"

namespace kormscan {
namespace {

// Limits the path alone; the counter in brackets comes on top.
constexpr std::size_t kLiveWidth = 72;

// Every write, so that EndNow never ends the program in the middle of one.
std::mutex g_writing;

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string Shortened(const std::string& path, std::size_t width) {
    if (path.size() <= width) return path;
    // One place is set aside for the ellipsis, so width must be at least 1. With a width of 72 and
    // a path of 100 bytes, keep is 71, head 23 and tail 100 - 48 = 52.
    const std::size_t keep = width - 1;
    std::size_t head = keep / 3;
    std::size_t tail = path.size() - (keep - head);
    while (head > 0 && IsContinuation(path[head])) --head;
    while (tail < path.size() && IsContinuation(path[tail])) ++tail;
    return path.substr(0, head) + kEllipsis + path.substr(tail);
}

Output::~Output() {
    if (log_ != nullptr) std::fclose(log_);
}

bool Output::OpenLog(const std::string& path) {
    log_ = std::fopen(path.c_str(), "w");
    return log_ != nullptr;
}

void Output::Report(const std::string& text) {
    const std::lock_guard lock(g_writing);
    ClearLiveLocked();
    WriteWhole(stdout, text);
    if (log_ != nullptr && !WriteWhole(log_, text)) logFailed_ = true;
}

void Output::Message(const std::string& text) {
    const std::lock_guard lock(g_writing);
    ClearLiveLocked();
    // Standard output is buffered, so without this a message could appear ahead of report lines
    // written before it.
    std::fflush(stdout);
    const std::string line = "kormscan: " + text + "\n";
    WriteWhole(stderr, line);
    if (log_ != nullptr && !WriteWhole(log_, line)) logFailed_ = true;
}

void Output::Live(unsigned files, const std::string& path) {
    if (!live_) return;
    const std::lock_guard lock(g_writing);
    std::fflush(stdout);
    WriteWhole(stderr, "\r\033[K[" + std::to_string(files) + "] " + Shortened(path, kLiveWidth));
    std::fflush(stderr);
    liveShown_ = true;
}

void Output::ClearLive() {
    const std::lock_guard lock(g_writing);
    ClearLiveLocked();
}

// The caller must hold g_writing, which cannot be locked twice by one thread.
void Output::ClearLiveLocked() {
    if (!liveShown_) return;
    WriteWhole(stderr, "\r\033[K");
    liveShown_ = false;
}

void Output::Bell() {
    const std::lock_guard lock(g_writing);
    WriteWhole(stderr, "\a");
    std::fflush(stderr);
}

bool Output::Finish() {
    const std::lock_guard lock(g_writing);
    ClearLiveLocked();
    std::fflush(stdout);
    if (log_ == nullptr) return true;
    // Closing writes out what is still buffered, so a full disk may show up just here.
    const bool closed = std::fclose(log_) == 0;
    log_ = nullptr;
    return closed && !logFailed_;
}

void Output::EndNow(int status) {
    // Never let go: the program ends holding it.
    g_writing.lock();
    ClearLiveLocked();
    std::fflush(stdout);
    std::fflush(stderr);
    if (log_ != nullptr) std::fflush(log_);
    // _Exit runs no destructors and need not flush streams, hence the flushes above.
    std::_Exit(status);
}

}  // namespace kormscan
