// kormscan end to end: the built program, the real library and the demo
// engine on temporary trees.
#include <fcntl.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/ioctl.h>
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

// Starts a program in directory with its output on two pipes.
pid_t StartProgram(const std::vector<std::string>& command, const fs::path& directory, int& out, int& err) {
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        close(outPipe[0]), close(outPipe[1]), close(errPipe[0]), close(errPipe[1]);
        if (chdir(directory.c_str()) != 0) _exit(127);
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

// kormscan with its arguments; a wrapper (such as setpriv and its
// arguments) runs it when given.
std::vector<std::string> KormscanCommand(const std::vector<std::string>& args,
                                         const std::vector<std::string>& wrapper = {}) {
    std::vector<std::string> command = wrapper;
    command.push_back(KORMSCAN_PATH);
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

pid_t Start(const std::vector<std::string>& args, const fs::path& directory, int& out, int& err) {
    return StartProgram(KormscanCommand(args), directory, out, err);
}

Outcome RunProgram(const std::vector<std::string>& command, const fs::path& directory) {
    Outcome outcome;
    int out = -1, err = -1;
    const pid_t child = StartProgram(command, directory, out, err);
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

Outcome RunKormscan(const std::vector<std::string>& args, const fs::path& directory,
                    const std::vector<std::string>& wrapper = {}) {
    return RunProgram(KormscanCommand(args, wrapper), directory);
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
    WriteFile(At("s/notes.txt"), Eicar());  // kind 13: scanned unless --program-files
    const Outcome programs = Scan({"--program-files", "s"});
    EXPECT_EQ(programs.status, 1) << programs.out << programs.err;
    EXPECT_TRUE(Has(programs.out, "s/eicar.com\tkind 1\tinfected\tEICAR-Test-File\n")) << programs.out;
    EXPECT_TRUE(Has(programs.out, "s/clean.com\tkind 1\tclean\n")) << programs.out;
    EXPECT_FALSE(Has(programs.out, "notes.txt")) << programs.out;
    EXPECT_TRUE(Has(programs.out, "2 files: 1 infected, 1 clean\nkinds: programs 2\n")) << programs.out;
    EXPECT_TRUE(Has(programs.out, "verdict: infected\n")) << programs.out;

    for (const std::vector<std::string>& args : {std::vector<std::string>{"s"}, {"--all-kinds", "s"}}) {
        const Outcome all = Scan(args);
        EXPECT_TRUE(Has(all.out, "s/notes.txt\tkind 13\tinfected\tEICAR-Test-File\n")) << all.out;
        EXPECT_TRUE(Has(all.out, "kinds: programs 2, other 1\n")) << all.out;
    }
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
    // Every kind is scanned: the two checksum files too.
    EXPECT_TRUE(Has(quiet.out, "5 files: 1 changed, 1 no record, 3 clean\n")) << quiet.out;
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

    WriteFile(At("bad.sig"), "# two\nDemo.Good=01020304\nDemo.Sample=010203\n");
    const Outcome damaged = Scan({"--signatures", "bad.sig", "x"});
    EXPECT_EQ(damaged.status, 5) << damaged.out;
    EXPECT_EQ(damaged.err, "kormscan: bad.sig: signature file damaged at line 3: not 4 to 128 bytes in pairs "
                           "of hexadecimal digits\n");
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
    EXPECT_FALSE(Has(Scan({"--program-files", "k"}).out, "link.lnk"));
    EXPECT_TRUE(Has(Scan({"--program-files", "--kinds", "PIF;LNK", "k"}).out, "k/link.lnk\tkind 3\tclean\n"));
}

TEST_F(Kormscan, CommandLine) {
    for (const char* flag : {"--help", "-h"}) {
        const Outcome help = Scan({flag});
        EXPECT_EQ(help.status, 0);
        for (const char* option : {"--list", "-r, --recurse", "--all-kinds", "--program-files", "--checksums",
                                   "--setup", "--kinds", "-i, --quiet", "--signatures", "-l, --log", "--json",
                                   "--no-summary", "-V, --version", "-h, --help", "Exit status", "7 a path given",
                                   "8 the walk passed over"}) {
            EXPECT_TRUE(Has(help.out, option)) << option;
        }
    }
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"--list"},
        {"-l"},
        {"--unknown", "a"},
        {"-rx", "a"},
        {"--program-files", "--all-kinds", "a"},
        {"--setup", "a"},
        {"--setup", "--checksums", "S", "--all-kinds", "a"},
        {"--checksums", "FOURTEEN.CHARS", "a"},
        {"--checksums", "d/S", "a"},
        {"--kinds", std::string(128, 'K'), "a"},
    };
    // One line that says what is wrong, and a hint, not the whole help.
    for (const auto& args : bad) {
        const Outcome run = Scan(args);
        EXPECT_EQ(run.status, 6) << (args.empty() ? "" : args[0]);
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;
        EXPECT_TRUE(Has(run.err, "\nTry 'kormscan --help' for more information.\n")) << run.err;
        EXPECT_EQ(run.out, "");
    }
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

TEST_F(Kormscan, NeverCleanForWhatWasNotScanned) {
    WriteFile(At("s/a.com"), "one");
    struct Case {
        std::vector<std::string> args;
        std::string error;  // on standard error, after "kormscan: "
    };
    const std::string longPath = "s/" + std::string(300, 'p');
    const Case cases[] = {
        {{"/nonexistent"}, "/nonexistent: no such file or folder, not scanned\n"},
        {{"--setup", "--checksums", "C", "/nonexistent"}, "/nonexistent: no such file or folder, not scanned\n"},
        {{longPath}, longPath + ": longer than 259 characters, not scanned\n"},
        {{"s*/a.com"}, "s*/a.com: a wildcard may stand in the last part only, not scanned\n"},
        {{"s/*.zzz"}, "s/*.zzz: nothing matches, not scanned\n"},
        {{""}, "\"\": an empty path; give . for the current folder, not scanned\n"},
        {{"--setup", "--checksums", "C", "s/a.com"}, "s/a.com: a setup takes folders only, not scanned\n"},
        {{"-r", "--list", "list.txt"}, "list.txt: line 2: missing: no such file or folder, not scanned\n"},
        {{"--setup", "--checksums", "C", "--list", "list.txt"},
         "list.txt: line 2: missing: no such file or folder, not scanned\n"},
    };
    WriteFile(At("list.txt"), "s\nmissing\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const Outcome run = Scan(c.args);
        EXPECT_EQ(run.status, 7) << run.out << run.err;
        EXPECT_TRUE(Has(run.err, "kormscan: " + c.error)) << run.err;
        EXPECT_TRUE(Has(run.out, "errors: 1\nverdict: nothing found, but not everything was scanned\n")) << run.out;
        EXPECT_FALSE(Has(run.out, "verdict: clean")) << run.out;
    }
    // A finding outranks what was not scanned.
    WriteFile(At("s/eicar.com"), Eicar());
    const Outcome found = Scan({"s", "/nonexistent"});
    EXPECT_EQ(found.status, 1) << found.out << found.err;
    EXPECT_TRUE(Has(found.out, "errors: 1\nverdict: infected\n")) << found.out;
}

TEST_F(Kormscan, EmptyListLinesAreNamedBeforeTheScan) {
    WriteFile(At("s/a.com"), "one");
    WriteFile(At("list.txt"), "s\r\n\r\ns\n\n");
    const Outcome run = Scan({"--list", "list.txt"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "kormscan: list.txt: line 2 is empty: the current folder is scanned for it\n"
                       "kormscan: list.txt: line 4 is empty: the current folder is scanned for it\n");
    EXPECT_TRUE(Has(run.out, "verdict: clean\n")) << run.out;
}

// Root reads every folder: the scan runs as the unprivileged user.
TEST_F(Kormscan, FolderThatCannotBeRead) {
    std::vector<std::string> wrapper;
    if (geteuid() == 0) {
        if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "running as root without setpriv";
        wrapper = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
    }
    fs::permissions(tree.root(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    WriteFile(At("t/a.com"), "one");
    WriteFile(At("t/locked/eicar.com"), Eicar());
    fs::permissions(At("t/locked"), fs::perms::none);
    const Outcome scan = RunKormscan({"-r", "t"}, tree.root(), wrapper);
    fs::permissions(At("t/locked"), fs::perms::owner_all);
    if (scan.status == 1) GTEST_SKIP() << "this user can read a folder without permissions";
    EXPECT_EQ(scan.status, 8) << scan.out << scan.err;
    EXPECT_EQ(scan.err, "kormscan: t/locked/: cannot read the folder, passed over\n");
    EXPECT_TRUE(Has(scan.out, "1 file: 1 clean\nkinds: programs 1\nerrors: 1\n"
                              "verdict: nothing found, but not everything was scanned\n")) << scan.out;
}

TEST_F(Kormscan, PathsLongerThanTheInterfaceTakes) {
    const std::string top = std::string(100, 'd');
    const std::string parent = top + "/" + top + "/";          // 202 characters
    const std::string deepFile = parent + std::string(40, 'f') + "/eicar-01234567.com";  // 261
    const std::string deepFolder = parent + std::string(60, 'e');                        // 262
    WriteFile(At(deepFile), Eicar());
    WriteFile(At(deepFolder + "/x.com"), "x");
    const Outcome run = Scan({"-r", top});
    EXPECT_EQ(run.status, 8) << run.out << run.err;
    // In the file system's order.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;
    EXPECT_TRUE(Has(run.err, "kormscan: " + deepFile.substr(0, 259) +
                                 ": file path longer than 259 characters (261 characters, shown cut), passed over\n"))
        << run.err;
    EXPECT_TRUE(Has(run.err, "kormscan: " + deepFolder.substr(0, 259) +
                                 ": folder path too long to search (262 characters, shown cut), passed over\n"))
        << run.err;
    EXPECT_TRUE(Has(run.out, "0 files\nerrors: 2\n")) << run.out;
}

TEST_F(Kormscan, NamedFileOfAnyKindIsScanned) {
    WriteFile(At("n/notes.txt"), Eicar());
    const Outcome named = Scan({"--program-files", "n/notes.txt"});
    EXPECT_EQ(named.status, 1) << named.out << named.err;
    EXPECT_TRUE(Has(named.out, "n/notes.txt\tkind 13\tinfected\tEICAR-Test-File\n")) << named.out;
    const Outcome folder = Scan({"--program-files", "n"});
    EXPECT_EQ(folder.status, 0) << folder.out;
    EXPECT_TRUE(Has(folder.out, "0 files\n")) << folder.out;
}

TEST_F(Kormscan, SeveralPathsOneSummary) {
    WriteFile(At("a/one.com"), "one");
    WriteFile(At("b/two.com"), Eicar());
    WriteFile(At("c/three.bat"), "@echo");
    WriteFile(At("list.txt"), "c\n");
    const Outcome run = Scan({"a", "b/two.com", "--list", "list.txt"});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_EQ(run.out, "a/one.com\tkind 1\tclean\n"
                       "b/two.com\tkind 1\tinfected\tEICAR-Test-File\n"
                       "c/three.bat\tkind 5\tclean\n"
                       "3 files: 1 infected, 2 clean\n"
                       "kinds: programs 2, scripts 1\n"
                       "verdict: infected\n");
    const Outcome none = Scan({"--no-summary", "-i", "a", "b"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "b/two.com\tkind 1\tinfected\tEICAR-Test-File\n");
}

// Names that break lines, fields and JSON strings, read back by a JSON
// parser to the bytes they were made of.
TEST_F(Kormscan, JsonAndLinesEscapeEveryName) {
    const std::vector<std::string> names = {"tab\there.com", "new\nline.com", "quote\"back\\slash.com",
                                            "latin\xe9.com", "utf8-\xc3\xa9.com", "per%cent.com"};
    for (const std::string& name : names) WriteFile(At("j/" + name), name == names[0] ? Eicar() : "x");
    const Outcome lines = Scan({"j"});
    EXPECT_TRUE(Has(lines.out, "j/tab%09here.com\tkind 1\tinfected\tEICAR-Test-File\n")) << lines.out;
    EXPECT_TRUE(Has(lines.out, "j/new%0aline.com\tkind 1\tclean\n")) << lines.out;
    EXPECT_TRUE(Has(lines.out, "j/per%25cent.com\tkind 1\tclean\n")) << lines.out;

    const Outcome json = Scan({"--json", "j", "missing"});
    EXPECT_EQ(json.status, 1) << json.err;
    WriteFile(At("out.jsonl"), json.out);
    const std::string script =
        "import json, sys\n"
        "for line in open(sys.argv[1], encoding='utf-8'):\n"
        "    o = json.loads(line)\n"
        "    if o['type'] == 'summary':\n"
        "        print('summary', o['files'], o['errors'], o['verdict'], o['results']['infected'])\n"
        "        continue\n"
        "    raw = o['path'].encode(o.get('path_encoding', 'utf-8'))\n"
        "    print(o['type'], raw.hex(), o.get('virus', o.get('error', '')))\n";
    WriteFile(At("read.py"), script);
    const Outcome parsed = RunProgram({"/usr/bin/python3", "read.py", "out.jsonl"}, tree.root());
    ASSERT_EQ(parsed.status, 0) << parsed.err << json.out;
    std::string expected;
    auto hex = [](const std::string& bytes) {
        std::string text;
        for (const unsigned char c : bytes) {
            text += "0123456789abcdef"[c >> 4];
            text += "0123456789abcdef"[c & 15];
        }
        return text;
    };
    for (const std::string& name : names) {
        EXPECT_TRUE(Has(parsed.out, "file " + hex("j/" + name) + (name == names[0] ? " EICAR-Test-File\n" : " \n")))
            << name << "\n" << parsed.out;
    }
    EXPECT_TRUE(Has(parsed.out, "error " + hex("missing") + " no such file or folder\n")) << parsed.out;
    EXPECT_TRUE(Has(parsed.out, "summary 6 1 6 1\n")) << parsed.out;
}

TEST_F(Kormscan, LogFileVersionAndNoSummary) {
    WriteFile(At("g/eicar.com"), Eicar());
    const Outcome logged = Scan({"-l", "scan.log", "g", "missing"});
    EXPECT_EQ(logged.status, 1);
    EXPECT_EQ(ReadFile(At("scan.log")), logged.out.substr(0, logged.out.find("1 file")) +
                                            "kormscan: missing: no such file or folder, not scanned\n" +
                                            logged.out.substr(logged.out.find("1 file")));
    EXPECT_TRUE(Has(logged.out, "g/eicar.com\tkind 1\tinfected\tEICAR-Test-File\n1 file: 1 infected\n"));
    const Outcome unwritable = Scan({"--log", "no/such/folder/scan.log", "g"});
    EXPECT_EQ(unwritable.status, 5);
    EXPECT_EQ(unwritable.err, "kormscan: no/such/folder/scan.log: cannot write the log file\n");

    const Outcome quiet = Scan({"--no-summary", "g"});
    EXPECT_EQ(quiet.out, "g/eicar.com\tkind 1\tinfected\tEICAR-Test-File\n");
    EXPECT_EQ(quiet.status, 1);

    for (const char* flag : {"-V", "--version"}) {
        const Outcome version = Scan({flag});
        EXPECT_EQ(version.status, 0);
        EXPECT_TRUE(version.out.starts_with("kormscan 1.")) << version.out;
        EXPECT_TRUE(Has(version.out, "\nengine: KORMW32X demo engine 1.0, ")) << version.out;
    }
}

// Standard error on a terminal: the live line shows there, under -i too,
// a long path shortened in the middle; standard output keeps the report.
TEST_F(Kormscan, LiveLineOnATerminal) {
    const std::string folder = "live/" + std::string(40, 'h') + "/" + std::string(40, 'm');
    const std::string name = std::string(30, 't') + ".com";
    WriteFile(At(folder + "/" + name), "x");
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(grantpt(terminal), 0);
    ASSERT_EQ(unlockpt(terminal), 0);
    const std::string side = ptsname(terminal);
    int outPipe[2];
    ASSERT_EQ(pipe(outPipe), 0);
    const pid_t child = fork();
    if (child == 0) {
        const int err = open(side.c_str(), O_RDWR | O_NOCTTY);
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        close(outPipe[0]), close(outPipe[1]), close(err), close(terminal);
        if (chdir(tree.root().c_str()) != 0) _exit(127);
        execl(KORMSCAN_PATH, KORMSCAN_PATH, "-i", "-r", "live", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(outPipe[1]);
    const std::string out = ReadAll(outPipe[0]);
    close(outPipe[0]);
    int waitStatus = 0;
    waitpid(child, &waitStatus, 0);
    // The program has ended: what it wrote waits in the terminal.
    fcntl(terminal, F_SETFL, O_NONBLOCK);
    std::string shown;
    char buffer[4096];
    ssize_t got;
    while ((got = read(terminal, buffer, sizeof buffer)) > 0) shown.append(buffer, static_cast<size_t>(got));
    close(terminal);

    EXPECT_EQ(StatusOf(waitStatus), 0);
    EXPECT_EQ(out, "1 file: 1 clean\nkinds: programs 1\nverdict: clean\n");
    const std::string path = folder + "/" + name;  // 120 characters
    const std::string live = "\r\033[K[1] " + path.substr(0, 23) + "\u2026" + path.substr(path.size() - 48);
    EXPECT_TRUE(Has(shown, live)) << shown;
    EXPECT_TRUE(Has(shown, "\r\033[K")) << shown;
}

}  // namespace
}  // namespace korm::demo::test
