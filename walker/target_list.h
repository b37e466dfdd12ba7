// The target list: a text file that names one path per line, read front to
// back once through a 512-byte buffer. CR is dropped wherever it stands, LF
// ends a line, Ctrl-Z ends the file, an entry holds at most 259 bytes (a
// longer line is one entry that names nothing the walk may take: it is
// never split into paths it did not name), a NUL ends an entry early, an
// empty line is an empty entry, and a read error ends the list.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "walker/path_text.h"

namespace korm::walker {

class TargetList {
public:
    explicit TargetList(const char* path) : file_(platform::OpenForReading(path)) {}
    ~TargetList() {
        if (file_) platform::CloseFile(file_);
    }
    TargetList(const TargetList&) = delete;
    TargetList& operator=(const TargetList&) = delete;

    bool IsOpen() const { return file_ != nullptr; }

    // The next entry, its LF removed, terminated; false when there is none.
    // For a line longer than an entry, its first 259 bytes.
    bool Next(PathField& entry);
    // Whether the last entry's line was longer than an entry, and its length.
    bool TooLong() const { return lineLength_ > kPathSize - 1; }
    uint32_t LineLength() const { return lineLength_; }
    // The line, counted from 1, on which the last entry began.
    uint32_t Line() const { return line_; }
    // Whether a read failed: the list ended early.
    bool Failed() const { return ended_ == kError; }

private:
    static constexpr int kEnd = -1;
    static constexpr int kError = -2;

    int NextByte();

    platform::FileHandle file_;
    uint8_t buffer_[512] = {};
    uint32_t position_ = 0;
    uint32_t filled_ = 0;
    int ended_ = 0;  // kEnd or kError once the list is over
    uint32_t line_ = 0;
    uint32_t linesEnded_ = 0;
    uint32_t lineLength_ = 0;
};

}  // namespace korm::walker
