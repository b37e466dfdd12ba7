// An input that is no plain file as a file: what is piped to kormscan, and a
// target list that is standard input or a pipe (--list <(find ...)), is
// copied into a private temporary file, which the engine or the library
// opens by path as it opens every other file. The copy goes when this does.
#pragma once

#include <atomic>
#include <string>

namespace kormscan {

// The path that stands for standard input on the command line, and the
// name its report carries.
inline constexpr char kStdinPath[] = "-";
inline constexpr char kStdinName[] = "stdin";

class InputCopy {
public:
    InputCopy() = default;
    ~InputCopy();
    InputCopy(const InputCopy&) = delete;
    InputCopy& operator=(const InputCopy&) = delete;

    // Whether source must be copied to be read as a file: standard input,
    // a pipe, a device (host).
    static bool Needed(const char* source);

    // Copies source (kStdinPath: standard input) to its end into a file
    // called name. False with the reason when it was not copied whole
    // (interrupted, a read or write failed): nothing of it is then used.
    bool Make(const char* source, const char* name, const std::atomic<bool>& interrupted, std::string& why);
    const std::string& Path() const { return path_; }

private:
    std::string folder_;  // made for the copy alone, the user's own
    std::string path_;
};

}  // namespace kormscan
