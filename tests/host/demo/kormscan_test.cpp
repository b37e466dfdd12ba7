// kormscan end to end: the built program, the real library and the demo
// engine on temporary trees.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_files.h"

namespace korm::demo::test {
namespace {

struct Outcome {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
    return text;
}

int StatusOf(int waitStatus) {
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

// Starts kormscan (or program) in directory with its output on two pipes,
// with the environment variables of settings added.
pid_t Start(const std::vector<std::string>& args, const fs::path& directory, int& out, int& err,
            const char* program = KORMSCAN_PATH, const std::vector<std::string>& settings = {}) {
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        close(outPipe[0]), close(outPipe[1]), close(errPipe[0]), close(errPipe[1]);
        if (chdir(directory.c_str()) != 0) _exit(127);
        for (const std::string& setting : settings) putenv(const_cast<char*>(setting.c_str()));
        std::vector<char*> argv{const_cast<char*>(program)};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(program, argv.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    out = outPipe[0];
    err = errPipe[0];
    return child;
}

// Reads a started kormscan's output to its end and waits for it.
Outcome Finish(pid_t child, int out, int err) {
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

Outcome RunKormscan(const std::vector<std::string>& args, const fs::path& directory) {
    int out = -1, err = -1;
    const pid_t child = Start(args, directory, out, err);
    if (child < 0) return Outcome{};
    return Finish(child, out, err);
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class Kormscan : public ::testing::Test {
protected:
    Outcome Scan(std::vector<std::string> args) { return RunKormscan(args, tree.root()); }
    std::string At(const std::string& name) const { return (tree / name).string(); }

    TempTree tree;
};

TEST_F(Kormscan, FindsEicarAndNamesIt) {
    WriteFile(At("s/eicar.com"), Eicar());
    WriteFile(At("s/clean.com"), "clean");
    WriteFile(At("s/notes.txt"), Eicar());  // kind 13: passed over
    const Outcome run = Scan({"s"});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_TRUE(Has(run.out, "s/eicar.com\tkind 1\tinfected\tEICAR-Test-File\n")) << run.out;
    EXPECT_TRUE(Has(run.out, "s/clean.com\tkind 1\tclean\n")) << run.out;
    EXPECT_FALSE(Has(run.out, "notes.txt")) << run.out;
    EXPECT_TRUE(Has(run.out, "2 files: 1 infected, 1 clean\n")) << run.out;
    EXPECT_TRUE(Has(run.out, "verdict: infected\n")) << run.out;

    const Outcome all = Scan({"--all-kinds", "s"});
    EXPECT_TRUE(Has(all.out, "s/notes.txt\tkind 13\tinfected\tEICAR-Test-File\n")) << all.out;
}

TEST_F(Kormscan, SetupThenChangedAndNewFiles) {
    WriteFile(At("t/a.com"), "one");
    WriteFile(At("t/sub/b.exe"), "MZ two");
    const Outcome setup = Scan({"--setup", "--checksums", "SUMS.KRM", "--recurse", "t"});
    EXPECT_EQ(setup.status, 0) << setup.out << setup.err;
    EXPECT_TRUE(Has(setup.out, "t/sub/b.exe\tkind 2\tset up\n")) << setup.out;
    EXPECT_TRUE(Has(setup.out, "verdict: set up\n")) << setup.out;
    EXPECT_TRUE(fs::exists(At("t/SUMS.KRM")) && fs::exists(At("t/sub/SUMS.KRM")));

    const Outcome same = Scan({"--checksums", "SUMS.KRM", "--recurse", "t"});
    EXPECT_EQ(same.status, 0) << same.out;

    WriteFile(At("t/sub/new.com"), "three");
    const Outcome added = Scan({"--checksums", "SUMS.KRM", "--recurse", "t"});
    EXPECT_EQ(added.status, 3) << added.out;
    EXPECT_TRUE(Has(added.out, "t/sub/new.com\tkind 1\tno record\n")) << added.out;
    EXPECT_TRUE(Has(added.out, "verdict: files without a checksum record\n")) << added.out;

    WriteFile(At("t/a.com"), "one, changed");
    const Outcome changed = Scan({"--checksums", "SUMS.KRM", "--recurse", "t"});
    EXPECT_EQ(changed.status, 2) << changed.out;
    EXPECT_TRUE(Has(changed.out, "t/a.com\tkind 1\tchanged\n")) << changed.out;
    EXPECT_TRUE(Has(changed.out, "verdict: changed files\n")) << changed.out;

    // --quiet keeps the findings and the summary only.
    const Outcome quiet = Scan({"--quiet", "--checksums", "SUMS.KRM", "--recurse", "t"});
    EXPECT_FALSE(Has(quiet.out, "b.exe")) << quiet.out;
    EXPECT_TRUE(Has(quiet.out, "t/a.com\tkind 1\tchanged\n")) << quiet.out;
    EXPECT_TRUE(Has(quiet.out, "3 files: 1 changed, 1 no record, 1 clean\n")) << quiet.out;
}

TEST_F(Kormscan, DamagedChecksumFile) {
    WriteFile(At("d/a.com"), "one");
    WriteFile(At("d/SUMS.KRM"), "KORMW32X checksums 1\nnot a record\n");
    const Outcome scan = Scan({"--checksums", "SUMS.KRM", "d"});
    EXPECT_EQ(scan.status, 2) << scan.out << scan.err;
    EXPECT_TRUE(Has(scan.out, "d/a.com\tkind 1\tchecksum file damaged\n")) << scan.out;
    EXPECT_TRUE(Has(scan.out, "verdict: damaged checksum file\n")) << scan.out;

    const Outcome setup = Scan({"--setup", "--checksums", "SUMS.KRM", "d"});
    EXPECT_EQ(setup.status, 4) << setup.out;
    EXPECT_TRUE(Has(setup.out, "d/a.com\tkind 1\tfailed\tchecksum file damaged\n")) << setup.out;
    EXPECT_TRUE(Has(setup.out, "verdict: setup failed\n")) << setup.out;
    EXPECT_EQ(ReadFile(At("d/SUMS.KRM")), "KORMW32X checksums 1\nnot a record\n");
}

TEST_F(Kormscan, SignatureFiles) {
    WriteFile(At("x/sample.exe"), std::string("MZ..\x01\x02\x03\x04..", 10));
    WriteFile(At("good.sig"), "Demo.Sample=01020304\n");
    const Outcome hit = Scan({"--signatures", "good.sig", "x"});
    EXPECT_EQ(hit.status, 1) << hit.out << hit.err;
    EXPECT_TRUE(Has(hit.out, "x/sample.exe\tkind 2\tinfected\tDemo.Sample\n")) << hit.out;

    WriteFile(At("bad.sig"), "Demo.Sample=010203\n");
    const Outcome damaged = Scan({"--signatures", "bad.sig", "x"});
    EXPECT_EQ(damaged.status, 5) << damaged.out;
    EXPECT_TRUE(Has(damaged.err, "bad.sig: signature file damaged")) << damaged.err;
    EXPECT_EQ(damaged.out, "");

    const Outcome missing = Scan({"--signatures", "missing.sig", "x"});
    EXPECT_EQ(missing.status, 5);
    EXPECT_TRUE(Has(missing.err, "missing.sig: cannot read signature file")) << missing.err;
}

TEST_F(Kormscan, TargetListWithCrLfLines) {
    WriteFile(At("a/one.com"), "one");
    WriteFile(At("b/two.com"), Eicar());
    WriteFile(At("targets.txt"), "a\r\nb\r\n");
    const Outcome run = Scan({"--list", "targets.txt"});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_TRUE(Has(run.out, "a/one.com\tkind 1\tclean\n")) << run.out;
    EXPECT_TRUE(Has(run.out, "b/two.com\tkind 1\tinfected\tEICAR-Test-File\n")) << run.out;

    const Outcome setup = Scan({"--setup", "--checksums", "SUMS.KRM", "--list", "targets.txt"});
    EXPECT_EQ(setup.status, 0) << setup.out;
    EXPECT_TRUE(fs::exists(At("a/SUMS.KRM")) && fs::exists(At("b/SUMS.KRM")));

    for (const char* mode : {"--recurse", "--setup"}) {
        const Outcome missing = Scan({mode, "--checksums", "S", "--list", "missing.txt"});
        EXPECT_EQ(missing.status, 5) << mode;
        EXPECT_TRUE(Has(missing.err, "missing.txt: cannot read the target list")) << missing.err;
    }
}

TEST_F(Kormscan, KindTextAddsExtensions) {
    WriteFile(At("k/link.lnk"), "link");
    EXPECT_FALSE(Has(Scan({"k"}).out, "link.lnk"));
    EXPECT_TRUE(Has(Scan({"--kinds", "PIF;LNK", "k"}).out, "k/link.lnk\tkind 3\tclean\n"));
}

TEST_F(Kormscan, CommandLine) {
    const Outcome help = Scan({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* option : {"--list", "--recurse", "--all-kinds", "--checksums", "--setup", "--kinds",
                               "--quiet", "--signatures", "--help", "Exit status"}) {
        EXPECT_TRUE(Has(help.out, option)) << option;
    }
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"a", "b"},
        {"--list"},
        {"--list", "l", "a"},
        {"--unknown", "a"},
        {"--setup", "a"},
        {"--setup", "--checksums", "S", "--all-kinds", "a"},
        {"--checksums", "FOURTEEN.CHARS", "a"},
        {"--checksums", "d/S", "a"},
        {"--kinds", std::string(128, 'K'), "a"},
        {std::string(260, 'p')},
    };
    for (const auto& args : bad) {
        const Outcome run = Scan(args);
        EXPECT_EQ(run.status, 6) << (args.empty() ? "" : args[0]);
        EXPECT_TRUE(Has(run.err, "usage: kormscan")) << run.err;
    }
    // A path of 259 characters is a path like any other.
    const Outcome longest = Scan({std::string(259, 'p')});
    EXPECT_EQ(longest.status, 0) << longest.err;
    EXPECT_TRUE(Has(longest.out, "0 files\nverdict: clean\n")) << longest.out;
}

TEST_F(Kormscan, InterruptEndsWithThePartialVerdict) {
    // Enough output from the first directory to fill the pipe: kormscan
    // then waits inside that directory's walk until the pipe is read. The
    // EICAR file lies in a subdirectory, walked only after the files.
    const std::string longName(60, 'n');
    constexpr int kFiles = 400;
    for (int i = 0; i < kFiles; ++i) WriteFile(At("big/" + longName + std::to_string(i) + ".com"), "x");
    WriteFile(At("big/sub/eicar.com"), Eicar());

    int out = -1, err = -1;
    const pid_t child = Start({"--recurse", "big"}, tree.root(), out, err);
    ASSERT_GT(child, 0);
    fcntl(out, F_SETPIPE_SZ, 4096);
    int waiting = 0;
    int exited = 0;
    while (waiting < 4096 && waitpid(child, &exited, WNOHANG) == 0) {
        ioctl(out, FIONREAD, &waiting);
        usleep(1000);
    }
    ASSERT_GE(waiting, 4096) << "kormscan ended before its output filled the pipe";
    kill(child, SIGINT);
    const std::string output = ReadAll(out);
    const std::string errors = ReadAll(err);
    close(out);
    close(err);
    int waitStatus = 0;
    waitpid(child, &waitStatus, 0);

    EXPECT_EQ(StatusOf(waitStatus), 130) << errors;
    EXPECT_TRUE(Has(output, "interrupted\nverdict so far: clean\n")) << output.substr(output.size() - 200);
    EXPECT_FALSE(Has(output, "eicar.com"));
    EXPECT_FALSE(Has(output, std::to_string(kFiles) + " files"));
}

}  // namespace
}  // namespace korm::demo::test

namespace korm::demo::test {
namespace {

// --- checksum files that nothing can hijack or corrupt ---------------------

TEST_F(Kormscan, APlantedLinkAtTheTemporaryNameIsNeverWrittenThrough) {
    WriteFile(At("victim"), "precious");
    WriteFile(At("t/a.com"), "one");
    ASSERT_EQ(::symlink(At("victim").c_str(), At("t/SUMS.KRM.tmp").c_str()), 0);
    const Outcome setup = Scan({"--setup", "--checksums", "SUMS.KRM", "t"});
    EXPECT_EQ(setup.status, 0) << setup.out << setup.err;
    EXPECT_EQ(ReadFile(At("victim")), "precious");
    EXPECT_FALSE(fs::is_symlink(At("t/SUMS.KRM")));
    EXPECT_EQ(Scan({"--checksums", "SUMS.KRM", "t"}).status, 0);
}

TEST_F(Kormscan, AChecksumNameWithAScannedExtensionSetsUpAgainAndAgain) {
    WriteFile(At("t/a.com"), "one");
    for (int round = 0; round < 3; ++round) {
        const Outcome setup = Scan({"--setup", "--checksums", "SUMS.BIN", "t"});
        EXPECT_EQ(setup.status, 0) << round << setup.out << setup.err;
        EXPECT_FALSE(Has(setup.out, "SUMS.BIN")) << setup.out;
    }
    const Outcome scan = Scan({"--all-kinds", "--checksums", "SUMS.BIN", "t"});
    EXPECT_EQ(scan.status, 0) << scan.out;
}

TEST_F(Kormscan, AStaleTemporaryFileChangesNothing) {
    WriteFile(At("t/a.com"), "one");
    ASSERT_EQ(Scan({"--setup", "--checksums", "SUMS.KRM", "t"}).status, 0);
    // What a setup killed in its write leaves behind.
    WriteFile(At("t/SUMS.KRM.Qx81Za.tmp"), "KORMW32X checksums 1\n0123");
    WriteFile(At("t/SUMS.KRM.tmp"), "KORMW32X checksums 1\n");
    const Outcome setup = Scan({"--setup", "--checksums", "SUMS.KRM", "t"});
    EXPECT_EQ(setup.status, 0) << setup.out << setup.err;
    const Outcome scan = Scan({"--all-kinds", "--checksums", "SUMS.KRM", "t"});
    EXPECT_EQ(scan.status, 0) << scan.out;
    EXPECT_TRUE(Has(scan.out, "verdict: clean\n")) << scan.out;
}

// A setup whose checksum file is not written has failed, and says where.
TEST_F(Kormscan, ASetupThatCannotWriteFailsAndKeepsTheOldFile) {
    struct Case {
        const char* folder;
        bool readOnly;
        const char* reason;
    };
    for (const Case& c : {Case{"ro", true, "no permission, or a read-only folder"},
                          Case{"full", false, "no space left"}}) {
        SmallFileSystem disk(tree / c.folder, 64 * 1024);
        if (!disk.Mounted()) GTEST_SKIP() << "no mounts allowed here";
        WriteFile(At(std::string(c.folder) + "/a.com"), "one");
        ASSERT_EQ(Scan({"--setup", "--checksums", "SUMS.KRM", c.folder}).status, 0);
        const std::string before = ReadFile(At(std::string(c.folder) + "/SUMS.KRM"));
        WriteFile(At(std::string(c.folder) + "/a.com"), "one, changed");
        if (c.readOnly) ASSERT_TRUE(disk.MakeReadOnly());
        else disk.Fill();

        const Outcome setup = Scan({"--setup", "--checksums", "SUMS.KRM", c.folder});
        EXPECT_EQ(setup.status, 4) << c.folder << setup.out;
        EXPECT_TRUE(Has(setup.out, "verdict: setup failed\n")) << setup.out;
        EXPECT_TRUE(Has(setup.err, std::string(c.folder) + "/SUMS.KRM: checksum file not written: " + c.reason))
            << setup.err;
        EXPECT_EQ(ReadFile(At(std::string(c.folder) + "/SUMS.KRM")), before);
        // The old file is whole: the changed file is found changed.
        const Outcome scan = Scan({"--checksums", "SUMS.KRM", c.folder});
        EXPECT_TRUE(Has(scan.out, "a.com\tkind 1\tchanged\n")) << scan.out;
    }
}

// --- reads that could wait ---------------------------------------------------

TEST_F(Kormscan, NamedPipesAsAListOrInATreeNeverWait) {
    WriteFile(At("t/a.com"), "one");
    ASSERT_EQ(::mkfifo(At("list").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(At("t/pipe.com").c_str(), 0600), 0);
    const Outcome list = Scan({"--list", "list"});
    EXPECT_EQ(list.status, 5);
    EXPECT_TRUE(Has(list.err, "list: cannot read the target list")) << list.err;
    const Outcome tree = Scan({"t"});
    EXPECT_TRUE(Has(tree.out, "t/a.com\tkind 1\tclean\n")) << tree.out;
    EXPECT_TRUE(Has(tree.out, "verdict: ")) << tree.out;
}

// The walk of a folder of /proc (here through a link to it): the engine
// reads none of its files, so none can wait for data.
TEST_F(Kormscan, FilesOfProcAreNeverRead) {
    ASSERT_EQ(::symlink("/proc", At("proc").c_str()), 0);
    const Outcome scan = Scan({"--all-kinds", "proc"});
    EXPECT_TRUE(Has(scan.out, "proc/kmsg\tkind 13\tunreadable\n") || !fs::exists("/proc/kmsg")) << scan.out;
    EXPECT_TRUE(Has(scan.out, "proc/meminfo\tkind 13\tunreadable\n")) << scan.out;
    EXPECT_FALSE(Has(scan.out, "\tclean\n")) << scan.out;
}

// --- the file kind does not depend on the current folder --------------------

TEST_F(Kormscan, OneTreeGivesOneVerdictFromAnyFolder) {
    // No extension: only the name decides, and the name says "other".
    WriteFile(At("t/tool"), "#!/bin/sh\n" + Eicar());
    WriteFile(At("t/prog.exe"), "MZ");
    // A file of the same name where kormscan runs decides nothing.
    WriteFile(At("prog.exe"), Eicar());
    auto summary = [](const std::string& out) { return out.substr(out.find("1 file")); };
    const Outcome outside = Scan({"t"});
    const Outcome inside = RunKormscan({"."}, tree / "t");
    EXPECT_EQ(outside.status, 0) << outside.out;
    EXPECT_EQ(inside.status, 0) << inside.out;
    EXPECT_EQ(summary(outside.out), summary(inside.out));
    EXPECT_TRUE(Has(inside.out, "1 file: 1 clean\nkinds: 2: 1\nverdict: clean\n")) << inside.out;
}

// --- two processes and a blocked read (the engine's test build) -------------

// Waits until process blocks in the system call number call on a
// descriptor of path; false when it ends first or never gets there.
bool WaitUntilBlockedIn(pid_t process, long call, const fs::path& path) {
    const std::string folder = "/proc/" + std::to_string(process);
    for (int probe = 0; probe < 6000; ++probe) {
        std::ifstream in(folder + "/syscall");
        std::string line;
        if (!std::getline(in, line)) return false;  // it has ended
        // "running" while it runs; the number and the arguments while it waits.
        std::istringstream fields(line);
        long number = -1;
        std::string descriptor;
        std::error_code error;
        if (fields >> number >> descriptor && number == call &&
            fs::read_symlink(folder + "/fd/" + std::to_string(std::stoul(descriptor, nullptr, 16)), error) == path) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Finish, but a kormscan that does not end within a minute of being let go
// is killed: a stop that does not come is a failure, never a hang.
Outcome FinishOrKill(pid_t child, int out, int err) {
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
        for (int probe = 0; probe < 6000 && !done; ++probe) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!done) kill(child, SIGKILL);
    });
    const Outcome outcome = Finish(child, out, err);
    done = true;
    watchdog.join();
    return outcome;
}

class HeldKormscan : public Kormscan {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(KORMSCAN_HELD_PATH)) << KORMSCAN_HELD_PATH;
        // What a process waits in is read from proc, where the system lets it.
        std::ifstream self("/proc/self/syscall");
        std::string line;
        if (!std::getline(self, line)) GTEST_SKIP() << "no /proc/<pid>/syscall here";
        pipe_ = (tree / "hold").string();
        ASSERT_EQ(::mkfifo(pipe_.c_str(), 0600), 0);
    }
    void Release() const {
        const int fd = open(pipe_.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "x", 1), 1);
        close(fd);
    }

    std::string pipe_;
};

TEST_F(HeldKormscan, TheFirstCtrlCEndsABlockedReadWithTheReport) {
    WriteFile(At("t/a.com"), "one");
    WriteFile(At("t/b.com"), "two");
    int out = -1, err = -1;
    const pid_t child = Start({"t"}, tree.root(), out, err, KORMSCAN_HELD_PATH, {"KORMX_TEST_HOLD_READ=" + pipe_});
    ASSERT_GT(child, 0);
    const bool blocked = WaitUntilBlockedIn(child, SYS_read, pipe_);
    if (blocked) kill(child, SIGINT);
    else kill(child, SIGKILL);
    const Outcome run = FinishOrKill(child, out, err);
    ASSERT_TRUE(blocked) << run.out << run.err;
    // The file whose read was cut short was not scanned: never clean.
    EXPECT_TRUE(Has(run.out, "t/a.com\tkind 1\tunreadable\n")) << run.out;
    EXPECT_TRUE(Has(run.out, "interrupted\nverdict so far: unreadable files\n")) << run.out;
    EXPECT_EQ(run.status, 2) << run.out << run.err;
    EXPECT_FALSE(Has(run.out, "b.com")) << run.out;
}

// The second setup waits for the first one's write and then puts its own
// records over it: the file is whole and holds what the second one saw.
TEST_F(HeldKormscan, TwoSetupsOfOneFolderInTwoProcessesTakeTurns) {
    WriteFile(At("t/a.com"), "one");
    WriteFile(At("t/b.com"), "two");
    int firstOut = -1, firstErr = -1;
    const pid_t first = Start({"--setup", "--checksums", "SUMS.KRM", "t"}, tree.root(), firstOut, firstErr,
                              KORMSCAN_HELD_PATH, {"KORMX_TEST_HOLD_WRITE=" + pipe_});
    ASSERT_GT(first, 0);
    const bool firstHeld = WaitUntilBlockedIn(first, SYS_read, pipe_);
    WriteFile(At("t/a.com"), "one, changed while the first was writing");
    int secondOut = -1, secondErr = -1;
    const pid_t second = Start({"--setup", "--checksums", "SUMS.KRM", "t"}, tree.root(), secondOut, secondErr,
                               KORMSCAN_HELD_PATH);
    ASSERT_GT(second, 0);
    const bool secondWaits = firstHeld && WaitUntilBlockedIn(second, SYS_flock, tree / "t");
    if (firstHeld) Release();
    else kill(first, SIGKILL);
    const Outcome one = FinishOrKill(first, firstOut, firstErr);
    const Outcome two = FinishOrKill(second, secondOut, secondErr);
    ASSERT_TRUE(firstHeld) << one.out << one.err;
    EXPECT_TRUE(secondWaits);
    EXPECT_EQ(one.status, 0) << one.out << one.err;
    EXPECT_EQ(two.status, 0) << two.out << two.err;
    const Outcome scan = Scan({"--checksums", "SUMS.KRM", "t"});
    EXPECT_EQ(scan.status, 0) << scan.out;
    EXPECT_TRUE(Has(scan.out, "2 files: 2 clean\n")) << scan.out;
    EXPECT_TRUE(Has(ReadFile(At("t/SUMS.KRM")), "\nend 2\n"));
}

}  // namespace
}  // namespace korm::demo::test
