// Runs the built kormscan as a program of its own, in a folder, and
// collects what it says: shared by the kormscan tests.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_files.h"

namespace korm::demo::test {

struct Outcome {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

inline std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
    return text;
}

inline int StatusOf(int waitStatus) {
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

// Starts a program in directory with its output on two pipes and, when
// in is given, its standard input from in.
inline pid_t StartProgram(const std::vector<std::string>& command, const fs::path& directory, int& out, int& err,
                          int in = -1) {
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        if (in >= 0) dup2(in, STDIN_FILENO);
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        close(outPipe[0]), close(outPipe[1]), close(errPipe[0]), close(errPipe[1]);
        if (chdir(directory.c_str()) != 0) _exit(127);
        // Never the user's own cache of clean results: off unless a test names one (empty: the default).
        setenv("KORMW32X_CACHE", "off", 0);
        std::vector<char*> argv;
        for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    out = outPipe[0];
    err = errPipe[0];
    return child;
}

// kormscan with its arguments; a wrapper (such as env and its arguments)
// runs it when given.
inline std::vector<std::string> KormscanCommand(const std::vector<std::string>& args,
                                         const std::vector<std::string>& wrapper = {}) {
    std::vector<std::string> command = wrapper;
    command.push_back(KORMSCAN_PATH);
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

inline pid_t Start(const std::vector<std::string>& args, const fs::path& directory, int& out, int& err) {
    return StartProgram(KormscanCommand(args), directory, out, err);
}

// Reads a started program's output to its end and waits for it.
inline Outcome Finish(pid_t child, int out, int err) {
    Outcome outcome;
    // Small outputs: stderr fits its pipe while stdout is read.
    outcome.out = ReadAll(out);
    outcome.err = ReadAll(err);
    close(out);
    close(err);
    int waitStatus = 0;
    waitpid(child, &waitStatus, 0);
    outcome.status = StatusOf(waitStatus);
    return outcome;
}

inline Outcome RunProgram(const std::vector<std::string>& command, const fs::path& directory) {
    int out = -1, err = -1;
    const pid_t child = StartProgram(command, directory, out, err);
    if (child < 0) return Outcome{};
    return Finish(child, out, err);
}

inline Outcome RunKormscan(const std::vector<std::string>& args, const fs::path& directory,
                    const std::vector<std::string>& wrapper = {}) {
    return RunProgram(KormscanCommand(args, wrapper), directory);
}

// kormscan with input piped to its standard input (small enough for the
// pipe to hold it all).
inline Outcome RunKormscanWithInput(const std::vector<std::string>& args, const fs::path& directory,
                                    const std::string& input, const std::vector<std::string>& wrapper = {}) {
    int inPipe[2];
    if (pipe(inPipe) != 0) return Outcome{};
    const bool written = write(inPipe[1], input.data(), input.size()) == static_cast<ssize_t>(input.size());
    close(inPipe[1]);
    int out = -1, err = -1;
    const pid_t child = written ? StartProgram(KormscanCommand(args, wrapper), directory, out, err, inPipe[0]) : -1;
    close(inPipe[0]);
    if (child < 0) return Outcome{};
    return Finish(child, out, err);
}

inline bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace korm::demo::test
