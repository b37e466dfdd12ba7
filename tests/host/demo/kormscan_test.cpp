// kormscan end to end: the built program, the real library and the demo
// engine on temporary trees.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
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

// Starts kormscan in directory with its output on two pipes.
pid_t Start(const std::vector<std::string>& args, const fs::path& directory, int& out, int& err) {
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        close(outPipe[0]), close(outPipe[1]), close(errPipe[0]), close(errPipe[1]);
        if (chdir(directory.c_str()) != 0) _exit(127);
        std::vector<char*> argv{const_cast<char*>(KORMSCAN_PATH)};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(KORMSCAN_PATH, argv.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    out = outPipe[0];
    err = errPipe[0];
    return child;
}

Outcome RunKormscan(const std::vector<std::string>& args, const fs::path& directory) {
    Outcome outcome;
    int out = -1, err = -1;
    const pid_t child = Start(args, directory, out, err);
    if (child < 0) return outcome;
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

// On a healthy machine a tree holds things that are not files and links to
// folders elsewhere: the first never make a scan fail, the second are left
// alone unless --follow-links, and a link back up the tree ends nowhere.
TEST_F(Kormscan, LinksAndSpecialFilesInATree) {
    WriteFile(At("t/clean.com"), "clean");
    WriteFile(At("elsewhere/eicar.com"), Eicar());
    fs::create_directory_symlink("../elsewhere", At("t/away"));
    fs::create_directory_symlink("..", At("t/up"));
    fs::create_symlink("gone.com", At("t/dangling.com"));
    ASSERT_EQ(mkfifo(At("t/pipe.com").c_str(), 0644), 0);

    const Outcome plain = Scan({"--recurse", "t"});
    EXPECT_EQ(plain.status, 0) << plain.out << plain.err;
    EXPECT_TRUE(Has(plain.out, "1 file: 1 clean\n")) << plain.out;
    EXPECT_FALSE(Has(plain.out, "pipe.com") || Has(plain.out, "dangling.com")) << plain.out;

    const Outcome followed = Scan({"--recurse", "--follow-links", "t"});
    EXPECT_EQ(followed.status, 1) << followed.out << followed.err;
    EXPECT_TRUE(Has(followed.out, "t/away/eicar.com\tkind 1\tinfected\tEICAR-Test-File\n")) << followed.out;
    // Through "up" the walk reaches the tree's own folder t again: not walked twice.
    EXPECT_FALSE(Has(followed.out, "t/up/t/")) << followed.out;
    EXPECT_TRUE(Has(followed.out, "t/up/elsewhere/eicar.com")) << followed.out;
}

TEST_F(Kormscan, KindTextAddsExtensions) {
    WriteFile(At("k/link.lnk"), "link");
    EXPECT_FALSE(Has(Scan({"k"}).out, "link.lnk"));
    EXPECT_TRUE(Has(Scan({"--kinds", "PIF;LNK", "k"}).out, "k/link.lnk\tkind 3\tclean\n"));
}

TEST_F(Kormscan, CommandLine) {
    const Outcome help = Scan({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* option : {"--list", "--recurse", "--follow-links", "--all-kinds", "--checksums", "--setup", "--kinds",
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
