#include "batch.h"

#include <cstring>

namespace scan_window {
namespace {

constexpr uint32_t kDirectory = FILE_ATTRIBUTE_DIRECTORY;
constexpr uint16_t kOtherKind = KORM_KIND_OTHER;
constexpr uint16_t kLastSetupKind = 5;

bool IsDotEntry(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Closes a search whatever ends the loop.
class Search {
public:
    Search(const char* pattern, WIN32_FIND_DATAA& data) : handle_(FindFirstFileA(pattern, &data)) {}
    ~Search() {
        if (handle_ != INVALID_HANDLE_VALUE) FindClose(handle_);
    }
    Search(const Search&) = delete;
    Search& operator=(const Search&) = delete;
    bool Found() const { return handle_ != INVALID_HANDLE_VALUE; }
    bool Next(WIN32_FIND_DATAA& data) { return FindNextFileA(handle_, &data) != 0; }

private:
    HANDLE handle_;
};

// Appends text at folder[length]; false (and folder unchanged past length)
// when it does not fit a path field.
bool Append(char* folder, std::size_t length, const char* text) {
    const std::size_t more = std::strlen(text);
    if (length + more >= KORM_PATH_SIZE) return false;
    std::memcpy(folder + length, text, more + 1);
    return true;
}

}  // namespace

Batch::~Batch() { Join(); }

bool Batch::Start(const Job& job, HWND window) {
    job_ = job;
    window_ = window;
    stop_.store(false);
    thread_ = CreateThread(nullptr, 0, &Batch::Run, this, 0, nullptr);
    return thread_ != nullptr;
}

void Batch::Stop() {
    stop_.store(true);
    // The same flag stops a scan and a setup.
    if (job_.setup) KORM_AbortSetup();
    else KORM_AbortScan();
}

void Batch::Join() {
    if (thread_ == nullptr) return;
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
}

// Whether the batch will hand this file to the engine: the same question,
// by the bare name, that the walk asks.
bool Batch::Chosen(const char* name) const {
    if (job_.setup) {
        const uint16_t kind = static_cast<uint16_t>(KORM_IsExecFile(name, nullptr));
        return kind >= 1 && kind <= kLastSetupKind;
    }
    return job_.allKinds || static_cast<uint16_t>(KORM_IsExecFile(name, "")) != kOtherKind;
}

// The files below folder[0..length) that the batch will report. The walk
// has the last word: the count only sizes the progress bar.
uint32_t Batch::Count(char* folder, std::size_t length) const {
    if (length > 0 && folder[length - 1] != '\\' && !Append(folder, length++, "\\")) return 0;
    if (!Append(folder, length, "*.*")) return 0;
    WIN32_FIND_DATAA data;
    Search search(folder, data);
    uint32_t files = 0;
    for (bool more = search.Found(); more && !stop_.load(); more = search.Next(data)) {
        if ((data.dwFileAttributes & kDirectory) == 0) {
            files += Chosen(data.cFileName) ? 1 : 0;
        } else if (job_.subfolders && !IsDotEntry(data.cFileName) && Append(folder, length, data.cFileName)) {
            files += Count(folder, std::strlen(folder));
        }
    }
    folder[length] = '\0';
    return files;
}

uint16_t Batch::Walk() const {
    const uint32_t window = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window_));
    if (job_.setup) {
        KORM_SetupRequest request = {};
        std::memcpy(request.path, job_.path, sizeof request.path);
        std::memcpy(request.checksumName, kChecksumName, sizeof kChecksumName);
        request.options =
            (job_.subfolders ? KORM_SETUP_RECURSE : 0) | KORM_WALK_REPORT_SKIPPED | KORM_SETUP_REPORT_UNWRITTEN;
        request.window = window;
        return KORM_SetupPath(&request, 0);
    }
    KORM_ScanRequest request = {};
    std::memcpy(request.path, job_.path, sizeof request.path);
    request.options = (job_.subfolders ? KORM_SCAN_RECURSE : 0) | (job_.allKinds ? KORM_SCAN_ALL_KINDS : 0) |
                      KORM_WALK_REPORT_SKIPPED;
    request.window = window;
    return KORM_ScanPath(&request, 0);
}

DWORD WINAPI Batch::Run(void* self) {
    const Batch& batch = *static_cast<const Batch*>(self);
    char folder[KORM_PATH_SIZE];
    std::memcpy(folder, batch.job_.path, sizeof folder);
    const uint32_t files = batch.Count(folder, std::strlen(folder));
    PostMessageA(batch.window_, kCountedMessage, files, 0);
    // A stop during the count starts no batch; nothing was found.
    const uint16_t verdict = batch.stop_.load() ? 1 : batch.Walk();
    PostMessageA(batch.window_, kDoneMessage, verdict, 0);
    return 0;
}

}  // namespace scan_window
