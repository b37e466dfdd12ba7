// Standard input as a file: what is piped to kormscan is copied into a
// private temporary file, which the engine opens by path as it opens every
// other file; the report names it "stdin". The copy goes when this does.
#pragma once

#include <atomic>
#include <string>

namespace kormscan {

// The path that stands for standard input on the command line, and the
// name its report carries.
inline constexpr char kStdinPath[] = "-";
inline constexpr char kStdinName[] = "stdin";

class StdinCopy {
public:
    StdinCopy() = default;
    ~StdinCopy();
    StdinCopy(const StdinCopy&) = delete;
    StdinCopy& operator=(const StdinCopy&) = delete;

    // Copies standard input to its end. False with the reason when it was
    // not copied whole (interrupted, a read or write failed): nothing of it
    // is then scanned.
    bool Make(const std::atomic<bool>& interrupted, std::string& why);
    const std::string& Path() const { return path_; }

private:
    std::string folder_;  // made for the copy alone, the user's own
    std::string path_;
};

}  // namespace kormscan
