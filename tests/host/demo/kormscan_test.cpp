// kormscan end to end: the built program, the real library and the demo
// engine on temporary trees.
#include <fcntl.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kormscan_run.h"
#include "kormw32.h"
#include "host/unprivileged.h"
#include "parallel_scan.h"
#include "test_files.h"

namespace korm::demo::test {
namespace {

// Whether a thread of the process waits in a write to its standard output
// ("running" while it runs; the call's number and arguments while it waits).
bool WaitsInAWriteToStdout(pid_t process) {
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(process) + "/task", error)) {
        std::ifstream in(task.path() / "syscall");
        long number = -1;
        std::string descriptor;
        if (in >> number >> descriptor && number == SYS_write && descriptor == "0x1") return true;
    }
    return false;
}

// Waits, polling, until the started program's output fills a small pipe and
// the program waits in a write (a flush before a message may have left the
// pipe part full); false when it ended first.
bool WaitForAFullPipe(pid_t child, int out) {
    fcntl(out, F_SETPIPE_SZ, 4096);
    int waiting = 0;
    int exited = 0;
    while (waitpid(child, &exited, WNOHANG) == 0) {
        ioctl(out, FIONREAD, &waiting);
        if (waiting >= 4096 || (waiting > 0 && WaitsInAWriteToStdout(child))) return true;
        usleep(1000);
    }
    return false;
}

// Every run names its engine on standard error and in the summary.
const std::string kDemoEngine = "engine: demo, 1 test signature: not a virus scan\n";
const std::string kDemoMessage = "kormscan: " + kDemoEngine;

// A socket bound at a path, closed and removed with the object.
class UnixSocket {
public:
    explicit UnixSocket(const std::string& path) : path_(path), fd_(socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        bound_ = fd_ >= 0 && path.size() < sizeof address.sun_path;
        if (bound_) {
            std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
            bound_ = bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        }
    }
    ~UnixSocket() {
        if (fd_ >= 0) close(fd_);
        if (bound_) unlink(path_.c_str());
    }
    UnixSocket(const UnixSocket&) = delete;
    UnixSocket& operator=(const UnixSocket&) = delete;
    bool Bound() const { return bound_; }

private:
    const std::string path_;
    const int fd_;
    bool bound_ = false;
};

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

// A setup records what the check with the same kind options compares, so a
// check of an unchanged tree right after its setup finds every file clean.
TEST_F(Kormscan, ACheckRightAfterASetupFindsEveryFileClean) {
    WriteFile(At("t/a.com"), "one");
    WriteFile(At("t/notes.txt"), "two");
    WriteFile(At("t/.hidden"), "three");
    WriteFileWithMode(At("t/bin/tool"), ElfHead(2), 0755);
    WriteFileWithMode(At("t/bin/run"), "echo\n", 0755);
    WriteFile(At("t/deep/er/data"), "four");
    const std::vector<std::vector<std::string>> kinds = {{}, {"--all-kinds"}, {"--program-files"}};
    for (const std::vector<std::string>& kind : kinds) {
        const std::string name = kind.empty() ? "default" : kind[0];
        std::vector<std::string> setup = kind, check = kind;
        for (const char* arg : {"--checksums", "SUMS.KRM", "-r", "t"}) {
            setup.push_back(arg);
            check.push_back(arg);
        }
        setup.insert(setup.begin(), "--setup");
        const Outcome set = Scan(setup);
        EXPECT_EQ(set.status, 0) << name << set.out << set.err;
        const Outcome checked = Scan(check);
        EXPECT_EQ(checked.status, 0) << name << checked.out << checked.err;
        EXPECT_TRUE(Has(checked.out, "verdict: clean\n")) << name << checked.out;
        EXPECT_FALSE(Has(checked.out, "no record")) << name << checked.out;
        const std::size_t recorded = kind == kinds[2] ? 3 : 6;
        EXPECT_TRUE(Has(set.out, std::to_string(recorded) + " files: " + std::to_string(recorded) + " set up\n"))
            << name << set.out;
        EXPECT_FALSE(Has(set.out, "SUMS.KRM")) << name << set.out;
        for (const char* folder : {"t/", "t/bin/", "t/deep/", "t/deep/er/"}) fs::remove(At(folder + std::string("SUMS.KRM")));
    }
}

// How often text occurs in a report.
std::size_t Occurrences(const std::string& report, const std::string& text) {
    std::size_t count = 0;
    for (std::size_t at = report.find(text); at != std::string::npos; at = report.find(text, at + 1)) ++count;
    return count;
}

// A check tells each change since the setup once: a file removed, one
// renamed (its content under another name), one replaced and one changed
// in place, one added, and a copy of a file that is still there.
TEST_F(Kormscan, ACheckTellsEachChangeSinceTheSetupOnce) {
    for (const char* name : {"keep.com", "gone.com", "old.com", "replaced.com", "changed.com", "sub/deep.com"}) {
        WriteFile(At(std::string("t/") + name), std::string("content of ") + name);
    }
    ASSERT_EQ(Scan({"--setup", "--checksums", "SUMS.KRM", "-r", "t"}).status, 0);
    fs::remove(At("t/gone.com"));
    fs::rename(At("t/old.com"), At("t/new.com"));
    fs::remove(At("t/replaced.com"));
    WriteFile(At("t/replaced.com"), "another file");
    WriteFile(At("t/changed.com"), "content of changed.com, and more");
    WriteFile(At("t/added.com"), "new");
    WriteFile(At("t/copy.com"), "content of keep.com");
    fs::remove(At("t/sub/deep.com"));

    for (const char* jobs : {"1", "4"}) {
        const Outcome check = Scan({"-j", jobs, "--checksums", "SUMS.KRM", "-r", "t"});
        EXPECT_EQ(check.status, 2) << check.out << check.err;
        for (const char* line : {"t/gone.com\tremoved\n", "t/sub/deep.com\tremoved\n", "t/new.com\trenamed from\tt/old.com\n",
                                 "t/replaced.com\tkind 1\tchanged\n", "t/changed.com\tkind 1\tchanged\n",
                                 "t/added.com\tkind 1\tno record\n", "t/copy.com\tkind 1\tno record\n",
                                 "t/keep.com\tkind 1\tclean\n"}) {
            EXPECT_EQ(Occurrences(check.out, line), 1u) << jobs << " " << line << check.out;
        }
        for (const char* name : {"gone.com", "new.com", "old.com", "replaced.com", "changed.com", "added.com"}) {
            EXPECT_EQ(Occurrences(check.out, name), 1u) << jobs << " " << name << check.out;
        }
        EXPECT_TRUE(Has(check.out, "8 files: 2 changed, 2 no record, 1 renamed, 3 clean\n")) << check.out;
        EXPECT_TRUE(Has(check.out, "removed since the setup: 2 files\n")) << check.out;
    }
    const Outcome json = Scan({"--json", "--checksums", "SUMS.KRM", "-r", "t"});
    EXPECT_TRUE(Has(json.out, "{\"type\":\"removed\",\"path\":\"t/gone.com\"}\n")) << json.out;
    EXPECT_TRUE(Has(json.out, "{\"type\":\"renamed\",\"path\":\"t/new.com\",\"from\":\"t/old.com\"}\n")) << json.out;
    EXPECT_TRUE(Has(json.out, "\"renamed\":1,\"clean\":3}")) << json.out;
    EXPECT_TRUE(Has(json.out, "\"removed\":2,")) << json.out;
}

// Removed and renamed files have an exit status of their own; what a check
// finds besides wins over it.
TEST_F(Kormscan, RemovedAndRenamedFilesHaveAnExitStatusOfTheirOwn) {
    struct Case {
        const char* what;
        void (*change)(const fs::path& folder);
        int status;
        const char* verdict;
    };
    const Case cases[] = {
        {"nothing", [](const fs::path&) {}, 0, "clean"},
        {"removed", [](const fs::path& t) { fs::remove(t / "a.com"); }, 9, "files removed or renamed"},
        {"renamed", [](const fs::path& t) { fs::rename(t / "a.com", t / "z.com"); }, 9, "files removed or renamed"},
        {"renamed and added",
         [](const fs::path& t) {
             fs::rename(t / "a.com", t / "z.com");
             WriteFile(t / "n.com", "new");
         },
         3, "files without a checksum record"},
    };
    for (const Case& c : cases) {
        fs::remove_all(At("t"));
        WriteFile(At("t/a.com"), "one");
        WriteFile(At("t/b.com"), "two");
        ASSERT_EQ(Scan({"--setup", "--checksums", "SUMS.KRM", "t"}).status, 0);
        c.change(At("t"));
        const Outcome check = Scan({"--checksums", "SUMS.KRM", "t"});
        EXPECT_EQ(check.status, c.status) << c.what << check.out << check.err;
        EXPECT_TRUE(Has(check.out, std::string("verdict: ") + c.verdict + "\n")) << c.what << check.out;
    }
}

// One check pairs at most 64 renamed files of a folder; the rest are told
// as what they are without the pairing: a removed record and a file with
// no record, never clean.
TEST_F(Kormscan, RenamesPastTheEnginesLimitAreToldAsRemovedAndNew) {
    for (int i = 0; i < 65; ++i) WriteFile(At("t/f" + std::to_string(i) + ".com"), "file " + std::to_string(i));
    ASSERT_EQ(Scan({"--setup", "--checksums", "SUMS.KRM", "t"}).status, 0);
    for (int i = 0; i < 65; ++i) fs::rename(At("t/f" + std::to_string(i) + ".com"), At("t/g" + std::to_string(i) + ".com"));
    const Outcome check = Scan({"--program-files", "--checksums", "SUMS.KRM", "t"});
    EXPECT_EQ(check.status, 3) << check.out;
    EXPECT_TRUE(Has(check.out, "65 files: 1 no record, 64 renamed\n")) << check.out;
    EXPECT_TRUE(Has(check.out, "removed since the setup: 1 file\n")) << check.out;
}

// A new setup keeps no record of a file that is gone; a check after it
// finds the folder as it is.
TEST_F(Kormscan, ANewSetupDropsTheRecordsOfFilesThatAreGone) {
    WriteFile(At("t/a.com"), "one");
    WriteFile(At("t/b.com"), "two");
    ASSERT_EQ(Scan({"--setup", "--checksums", "SUMS.KRM", "t"}).status, 0);
    fs::remove(At("t/b.com"));
    ASSERT_EQ(Scan({"--setup", "--checksums", "SUMS.KRM", "t"}).status, 0);
    const std::string sums = ReadFile(At("t/SUMS.KRM"));
    EXPECT_FALSE(Has(sums, "b.com")) << sums;
    EXPECT_TRUE(Has(sums, " a.com\nend 1\n")) << sums;
    const Outcome check = Scan({"--checksums", "SUMS.KRM", "t"});
    EXPECT_EQ(check.status, 0) << check.out;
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
    // Through "up" the walk reaches the tree's own folder t again: not walked
    // twice; and "elsewhere", reached through "away" and "up", once.
    EXPECT_FALSE(Has(followed.out, "t/up/t/")) << followed.out;
    EXPECT_NE(Has(followed.out, "t/away/eicar.com\tkind 1\tinfected\tEICAR-Test-File\n"),
              Has(followed.out, "t/up/elsewhere/eicar.com\tkind 1\tinfected\tEICAR-Test-File\n"))
        << followed.out;
    EXPECT_TRUE(Has(followed.out, "\n2 files: 1 infected, 1 clean\n")) << followed.out;
}

// A setup that follows no link records a link by where it points: neither
// root, who reads its target, nor a user who cannot read it publishes the
// target's size and bytes, and the checksum file is no wider than its folder.
TEST_F(Kormscan, ASetupRecordsALinkByWhereItPointsForEveryUser) {
    fs::permissions(tree.root(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    WriteFile(At("secret"), "thirteen byte");
    fs::permissions(At("secret"), fs::perms::owner_read | fs::perms::owner_write);
    const korm::testing::UnprivilegedProgram unprivileged(KORMSCAN_PATH, At("bin"));
    for (const bool asRoot : {true, false}) {
        SCOPED_TRACE(asRoot ? "root" : "unprivileged");
        if (!asRoot && !unprivileged.WhyNot().empty()) GTEST_SKIP() << unprivileged.WhyNot();
        std::error_code ignored;
        fs::remove_all(tree / "u", ignored);
        WriteFile(At("u/a.com"), "a");
        fs::create_symlink("../secret", At("u/l.com"));
        fs::permissions(At("u"), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
        if (!asRoot && geteuid() == 0) {
            ASSERT_EQ(::chown(At("u").c_str(), korm::testing::kNobody, korm::testing::kNobody), 0);
        }
        const std::vector<std::string> program =
            asRoot ? std::vector<std::string>{KORMSCAN_PATH} : unprivileged.Command();
        const auto run = [&](std::vector<std::string> args) {
            std::vector<std::string> command = program;
            command.insert(command.end(), args.begin(), args.end());
            return RunProgram(command, tree.root());
        };
        const Outcome setup = run({"--setup", "--checksums", "SUMS.KRM", "-r", "u"});
        EXPECT_EQ(setup.status, 0) << setup.out << setup.err;
        const std::string sums = ReadFile(At("u/SUMS.KRM"));
        // The record holds the link text's length ("../secret"), never the target's 13.
        EXPECT_NE(sums.find(" 9 "), std::string::npos) << sums;
        EXPECT_EQ(sums.find(" 13 "), std::string::npos) << sums;
        EXPECT_EQ(fs::status(At("u/SUMS.KRM")).permissions(),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        // A check scans what the link opens as well: a user who cannot read
        // it is told so, never that it is clean.
        const Outcome check = run({"--checksums", "SUMS.KRM", "-r", "u"});
        EXPECT_EQ(check.status, asRoot ? 0 : 2) << check.out << check.err;
        EXPECT_TRUE(Has(check.out, asRoot ? "u/l.com\tkind 1\tclean\n" : "u/l.com\tkind 1\tunreadable\n"))
            << check.out;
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
        for (const char* option : {"--list", "-r, --recurse", "--follow-links", "--all-kinds", "--program-files", "--checksums",
                                   "--setup", "--kinds", "-i, --quiet", "--signatures", "-l, --log", "--json",
                                   "--no-summary", "-V, --version", "-h, --help", "Exit status", "7 a path given",
                                   "8 the walk passed over", "--max-filesize", "--max-scansize", "--max-files",
                                   "--max-recursion", "not scanned whole"}) {
            EXPECT_TRUE(Has(help.out, option)) << option;
        }
    }
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"--list"},
        {"-l"},
        {"--unknown", "a"},
        {"-rq", "a"},
        {"--program-files", "--all-kinds", "a"},
        {"--setup", "a"},
        {"--setup", "--checksums", "S", "--kinds", "PIF", "a"},
        {"--checksums", "FOURTEEN.CHARS", "a"},
        {"--checksums", "d/S", "a"},
        {"--kinds", std::string(128, 'K'), "a"},
        {"--max-filesize", "0", "a"},
        {"--max-files=4294967296", "a"},
        {"--max-scansize", "4G", "a"},
        {"--max-recursion", "x", "a"},
        {"--max-filesize=5T", "a"},
        {"--max-filesize=", "a"},
        {"--log=", "a"},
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
    // One batch at a time: the walk's order is what the test relies on.
    const pid_t child = Start({"-j", "1", "--recurse", "big"}, tree.root(), out, err);
    ASSERT_GT(child, 0);
    ASSERT_TRUE(WaitForAFullPipe(child, out)) << "kormscan ended before its output filled the pipe";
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

// Ctrl-C while kormscan waits in a write to a full pipe, read slowly after:
// the write goes on where it stopped, so every file reported is one whole
// line (or JSON object) and the summary counts exactly those, in both formats.
TEST_F(Kormscan, WritesCutShortByCtrlCFinishWhole) {
    const std::string longName(60, 'n');
    constexpr int kFiles = 600;
    for (int i = 0; i < kFiles; ++i) WriteFile(At("big/" + longName + std::to_string(i) + ".com"), "x");
    const std::regex textLine("big/n{60}[0-9]+\\.com\tkind 1\tclean");
    const std::regex jsonLine("\\{\"type\":\"file\",\"path\":\"big/n{60}[0-9]+\\.com\",\"kind\":1,\"result\":1,"
                              "\"status\":\"clean\"\\}");
    const std::regex textSummary("([0-9]+) files?(: [0-9]+ clean)?");
    const std::regex jsonSummary("\\{\"type\":\"summary\",\"files\":([0-9]+),.*\"interrupted\":true,.*");
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "json" : "text");
        int out = -1, err = -1;
        std::vector<std::string> args = {"-j", "1", "big"};
        if (json) args.insert(args.begin(), "--json");
        const pid_t child = Start(args, tree.root(), out, err);
        ASSERT_GT(child, 0);
        ASSERT_TRUE(WaitForAFullPipe(child, out)) << "kormscan ended before its output filled the pipe";
        kill(child, SIGINT);
        std::string output;
        char buffer[512];
        ssize_t got;
        while ((got = read(out, buffer, sizeof buffer)) > 0) {
            output.append(buffer, static_cast<size_t>(got));
            usleep(200);
        }
        const Outcome run = Finish(child, out, err);
        EXPECT_EQ(run.status, 130) << run.err;

        std::istringstream lines(output);
        std::string line;
        unsigned files = 0;
        std::smatch summary;
        while (std::getline(lines, line)) {
            // The text summary opens with the engine.
            if (!json && line + "\n" == kDemoEngine) continue;
            if (std::regex_match(line, summary, json ? jsonSummary : textSummary)) break;
            ASSERT_TRUE(std::regex_match(line, json ? jsonLine : textLine)) << "line " << files + 1 << ": " << line;
            ++files;
        }
        ASSERT_FALSE(summary.empty()) << output.substr(output.size() > 300 ? output.size() - 300 : 0);
        EXPECT_EQ(summary[1].str(), std::to_string(files));
        EXPECT_LT(files, static_cast<unsigned>(kFiles));
    }
}

TEST_F(Kormscan, NeverCleanForWhatWasNotScanned) {
    WriteFile(At("s/a.com"), "one");
    struct Case {
        std::vector<std::string> args;
        std::string error;  // on standard error, after "kormscan: "
    };
    const std::string longPath = "s/" + std::string(KORM_PATH_SIZE + 40, 'p');
    const std::string longer = "longer than " + std::to_string(KORM_PATH_SIZE - 1) + " characters";
    const Case cases[] = {
        {{"/nonexistent"}, "/nonexistent: no such file or folder, not scanned\n"},
        {{"--setup", "--checksums", "C", "/nonexistent"}, "/nonexistent: no such file or folder, not scanned\n"},
        {{longPath}, longPath + ": " + longer + ", not scanned\n"},
        {{"s*/a.com"}, "s*/a.com: a wildcard may stand in the last part only, not scanned\n"},
        {{"s/*.zzz"}, "s/*.zzz: nothing matches, not scanned\n"},
        {{""}, "\"\": an empty path; give . for the current folder, not scanned\n"},
        {{"--setup", "--checksums", "C", "s/a.com"}, "s/a.com: a setup takes folders only, not scanned\n"},
        {{"-r", "--list", "list.txt"}, "list.txt: line 2: missing: no such file or folder, not scanned\n"},
        {{"--setup", "--checksums", "C", "--list", "list.txt"},
         "list.txt: line 2: missing: no such file or folder, not scanned\n"},
        // Nothing the engine would read: named, never "0 files, clean".
        {{"pipe"}, "pipe: a named pipe, not a file or folder, not scanned\n"},
        {{"socket"}, "socket: a socket, not a file or folder, not scanned\n"},
        {{"/dev/null"}, "/dev/null: a device, not a file or folder, not scanned\n"},
        {{"broken"}, "broken: a link to nothing, not scanned\n"},
        {{"loop"}, "loop: a link to nothing, not scanned\n"},
        {{"to-pipe"}, "to-pipe: a named pipe, not a file or folder, not scanned\n"},
        {{"s/PIPE"}, "s/PIPE: a named pipe, not a file or folder, not scanned\n"},
        {{"--setup", "--checksums", "C", "/dev/null"}, "/dev/null: a device, not a file or folder, not scanned\n"},
        {{"--list", "devices.txt"}, "devices.txt: line 1: /dev/null: a device, not a file or folder, not scanned\n"},
        // A line too long for an entry is one entry, and none of it is walked.
        {{"-r", "--list", "long.txt"}, "long.txt: line 2: " + longer + ", not scanned\n"},
        {{"--setup", "--checksums", "C", "--list", "long.txt"}, "long.txt: line 2: " + longer + ", not scanned\n"},
        // A pattern selects files: one that matches only folders, or only
        // what is no file, scans nothing.
        {{"s/su?"}, "s/su?: the pattern matches no file (a pattern selects files only), not scanned\n"},
        {{"-r", "s/pip?"}, "s/pip?: the pattern matches no file (a pattern selects files only), not scanned\n"},
        {{"--list", "empty.txt"}, "empty.txt: the list names nothing, not scanned\n"},
        {{"--setup", "--checksums", "C", "--list", "empty.txt"}, "empty.txt: the list names nothing, not scanned\n"},
        {{"--setup", "--checksums", "C", "--list", "files.txt"},
         "files.txt: line 1: s/a.com: a setup takes folders only, not scanned\n"},
        {{"--setup", "--checksums", "C", "--list", "patterns.txt"},
         "patterns.txt: line 2: s/*.com: a setup takes folders only, not scanned\n"},
    };
    WriteFile(At("s/sub/b.com"), "two");
    WriteFile(At("empty.txt"), "\x1A");
    WriteFile(At("files.txt"), "s/a.com\ns\n");
    WriteFile(At("patterns.txt"), "s\ns/*.com\n");
    WriteFile(At("list.txt"), "s\nmissing\n");
    WriteFile(At("long.txt"), "s\n" + std::string(KORM_PATH_SIZE + 36, 'p') + "/s\n");
    WriteFile(At("devices.txt"), "/dev/null\ns\n");
    ASSERT_EQ(mkfifo(At("pipe").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(At("s/pipe").c_str(), 0600), 0);
    const UnixSocket socket(At("socket"));
    ASSERT_TRUE(socket.Bound());
    fs::create_symlink("gone", At("broken"));
    fs::create_symlink("loop", At("loop"));
    fs::create_symlink("pipe", At("to-pipe"));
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

// A file past --max-filesize is read up to the limit: a hit there is found,
// the rest is not scanned whole, counted apart, with the unreadable's status.
TEST_F(Kormscan, FilesPastTheSizeLimitAreNotScannedWhole) {
    WriteFile(At("s/tail.com"), std::string(2048, 'x') + Eicar());
    WriteFile(At("s/small.com"), "small");
    for (const char* jobs : {"1", "4"}) {
        const Outcome run = Scan({"-j", jobs, "--max-filesize", "1K", "s"});
        EXPECT_EQ(run.status, 2) << run.out << run.err;
        EXPECT_TRUE(Has(run.out, "s/tail.com\tkind 1\tnot scanned whole: size limit\n")) << run.out;
        EXPECT_TRUE(Has(run.out, "2 files: 1 not scanned whole, 1 clean\n")) << run.out;
        EXPECT_TRUE(Has(run.out, "verdict: files not scanned whole\n")) << run.out;
    }
    WriteFile(At("s/head.com"), Eicar() + std::string(2048, 'x'));
    const Outcome found = Scan({"--quiet", "--max-scansize=1K", "s"});
    EXPECT_EQ(found.status, 1) << found.out << found.err;
    EXPECT_TRUE(Has(found.out, "s/head.com\tkind 1\tinfected\tEICAR-Test-File\n")) << found.out;
    EXPECT_TRUE(Has(found.out, "s/tail.com\tkind 1\tnot scanned whole: size limit\n")) << found.out;
    EXPECT_TRUE(Has(found.out, "3 files: 1 infected, 1 not scanned whole, 1 clean\n")) << found.out;
    EXPECT_EQ(Scan({"--max-filesize", "4294967295", "s/tail.com"}).status, 1);
}

TEST_F(Kormscan, EmptyListLinesAreNamedBeforeTheScan) {
    WriteFile(At("s/a.com"), "one");
    WriteFile(At("list.txt"), "s\r\n\r\ns\n\n");
    const Outcome run = Scan({"--list", "list.txt"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, kDemoMessage +
                           "kormscan: list.txt: line 2 is empty: the current folder is scanned for it\n"
                       "kormscan: list.txt: line 4 is empty: the current folder is scanned for it\n");
    EXPECT_TRUE(Has(run.out, "verdict: clean\n")) << run.out;
}

// Root reads every folder: the scan runs as the unprivileged user.
TEST_F(Kormscan, FolderThatCannotBeRead) {
    fs::permissions(tree.root(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    const korm::testing::UnprivilegedProgram kormscan(KORMSCAN_PATH, At("bin"));
    if (!kormscan.WhyNot().empty()) GTEST_SKIP() << kormscan.WhyNot();
    WriteFile(At("t/a.com"), "one");
    WriteFile(At("t/locked/eicar.com"), Eicar());
    // No permissions at all, and one that lists the names but lets none be
    // looked at (r-- without x): neither is read.
    const fs::perms readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    for (const fs::perms perms : {fs::perms::none, readOnly}) {
        SCOPED_TRACE(static_cast<int>(perms));
        for (const char* jobs : {"1", "4"}) {
            fs::permissions(At("t/locked"), perms);
            std::vector<std::string> command = kormscan.Command();
            command.insert(command.end(), {"-j", jobs, "-r", "t"});
            const Outcome scan = RunProgram(command, tree.root());
            fs::permissions(At("t/locked"), fs::perms::owner_all);
            if (scan.status == 1) GTEST_SKIP() << "this user can read a folder without permissions";
            EXPECT_EQ(scan.status, 8) << scan.out << scan.err;
            EXPECT_EQ(scan.err, kDemoMessage + "kormscan: t/locked/: cannot read the folder, passed over\n");
            EXPECT_TRUE(Has(scan.out, "1 file: 1 clean\nkinds: programs 1\nerrors: 1\n"
                                      "verdict: nothing found, but not everything was scanned\n")) << scan.out;
        }
    }
}

TEST_F(Kormscan, PathsLongerThanTheInterfaceTakes) {
    constexpr size_t kMost = KORM_PATH_SIZE - 1;
    const std::string top = std::string(100, 'd');
    const std::string parent = top + "/" + korm::test::Chain(kMost - 57 - 102, 'p') + "/";
    const std::string deepFile = parent + std::string(40, 'f') + "/eicar-01234567.com";  // kMost + 2
    const std::string deepFolder = parent + std::string(60, 'e');                        // kMost + 3
    WriteFile(At(deepFile), Eicar());
    WriteFile(At(deepFolder + "/x.com"), "x");
    const Outcome run = Scan({"-r", top});
    EXPECT_EQ(run.status, 8) << run.out << run.err;
    // In the file system's order.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 3) << run.err;
    const auto cut = [](const std::string& path) {
        return path.substr(0, kMost) + ": ";
    };
    const auto shown = [](const std::string& path) {
        return " (" + std::to_string(path.size()) + " characters, shown cut), passed over\n";
    };
    EXPECT_TRUE(Has(run.err, "kormscan: " + cut(deepFile) + "file path longer than " + std::to_string(kMost) +
                                 " characters" + shown(deepFile)))
        << run.err;
    EXPECT_TRUE(Has(run.err, "kormscan: " + cut(deepFolder) + "folder path too long to search" + shown(deepFolder)))
        << run.err;
    EXPECT_TRUE(Has(run.out, "0 files\nerrors: 2\n")) << run.out;
}

// Trees deeper than a Windows path and than the system's own calls take:
// a file at the bottom is found by its full path, in every format, moved
// into quarantine, and set up and checked like any other.
TEST_F(Kormscan, FilesAtAnyDepth) {
    for (const size_t depth : {300u, 1000u, 5000u}) {
        SCOPED_TRACE(depth);
        const std::string top = "deep" + std::to_string(depth);
        const std::string bottom = top + "/" + korm::test::Chain(depth - top.size() - 1 - 10, 'd');
        const std::string eicar = bottom + "/eicar.com";
        const std::string clean = bottom + "/clean.com";
        ASSERT_EQ(eicar.size(), depth);
        WriteFile(At(eicar), Eicar());
        WriteFile(At(clean), "clean");

        const Outcome scan = Scan({"-r", top});
        EXPECT_EQ(scan.status, 1) << scan.err;
        EXPECT_TRUE(Has(scan.out, eicar + "\tkind 1\tinfected\tEICAR-Test-File\n"));
        EXPECT_TRUE(Has(scan.out, "2 files: 1 infected, 1 clean\n")) << scan.out.substr(scan.out.size() - 200);
        EXPECT_FALSE(Has(scan.err, "passed over")) << scan.err;
        const Outcome json = Scan({"--json", "-r", top});
        EXPECT_TRUE(Has(json.out, "\"" + eicar + "\"")) << json.out.substr(0, 200);
        const Outcome clamav = Scan({"--clamav-format", "-r", top});
        EXPECT_TRUE(Has(clamav.out, eicar + ": EICAR-Test-File FOUND\n")) << clamav.out.substr(0, 200);
        // Named on the command line and in a list, not only found by the walk.
        WriteFile(At("deep.txt"), eicar + "\n");
        for (const std::vector<std::string>& named : {std::vector<std::string>{eicar}, {"--list", "deep.txt"}}) {
            const Outcome run = Scan(named);
            EXPECT_EQ(run.status, 1) << run.err;
            EXPECT_TRUE(Has(run.out, eicar + "\tkind 1\tinfected\tEICAR-Test-File\n"));
        }

        const Outcome moved = Scan({"-r", "--move", At("q" + std::to_string(depth)), top});
        EXPECT_EQ(moved.status, 1) << moved.err;
        EXPECT_FALSE(korm::test::DeepExists(At(eicar))) << moved.err;
        EXPECT_EQ(ReadFile(At("q" + std::to_string(depth) + "/eicar.com")), Eicar());
        const Outcome setup = Scan({"--setup", "--checksums", "SUMS.KRM", "-r", top});
        EXPECT_EQ(setup.status, 0) << setup.out << setup.err;
        EXPECT_TRUE(Has(setup.out, clean + "\tkind 1\tset up\n"));
        EXPECT_TRUE(korm::test::DeepExists(At(bottom + "/SUMS.KRM")));
        EXPECT_EQ(Scan({"--checksums", "SUMS.KRM", "-r", top}).status, 0);
        WriteFile(At(clean), "changed");
        const Outcome changed = Scan({"--checksums", "SUMS.KRM", "-r", top});
        EXPECT_EQ(changed.status, 2) << changed.err;
        EXPECT_TRUE(Has(changed.out, clean + "\tkind 1\tchanged\n"));
    }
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
    const Outcome run = Scan({"-j", "1", "a", "b/two.com", "--list", "list.txt"});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_EQ(run.out, "a/one.com\tkind 1\tclean\n"
                       "b/two.com\tkind 1\tinfected\tEICAR-Test-File\n"
                       "c/three.bat\tkind 5\tclean\n" +
                           kDemoEngine + "3 files: 1 infected, 2 clean\n"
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
    const Outcome logged = Scan({"-j1", "-l", "scan.log", "g", "missing"});
    EXPECT_EQ(logged.status, 1);
    EXPECT_EQ(ReadFile(At("scan.log")), kDemoMessage + logged.out.substr(0, logged.out.find(kDemoEngine)) +
                                            "kormscan: missing: no such file or folder, not scanned\n" +
                                            logged.out.substr(logged.out.find(kDemoEngine)));
    EXPECT_TRUE(Has(logged.out, "g/eicar.com\tkind 1\tinfected\tEICAR-Test-File\n" + kDemoEngine + "1 file: 1 infected\n"));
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
        EXPECT_TRUE(Has(version.out, "\n" + kDemoEngine)) << version.out;
    }
}

// Opening the log empties it: a log that is one of the run's inputs, by any
// name, is refused before anything is written.
TEST_F(Kormscan, ALogFileThatIsAnInputIsRefusedUntouched) {
    WriteFile(At("g/eicar.com"), Eicar());
    WriteFile(At("self.lst"), "g\n");
    WriteFile(At("good.sig"), "Demo.Sample=01020304\n");
    fs::create_symlink("self.lst", At("link.lst"));
    const std::vector<std::vector<std::string>> cases = {
        {"-l", "self.lst", "--list", "self.lst"},
        {"--log=link.lst", "--list", "./self.lst"},
        {"-l", "g/eicar.com", "g/eicar.com"},
        {"-l", "good.sig", "--signatures", "good.sig", "g"},
    };
    for (const auto& args : cases) {
        const Outcome run = Scan(args);
        EXPECT_EQ(run.status, 5) << args[1] << run.out << run.err;
        const std::string log = args[0] == "-l" ? args[1] : "link.lst";
        EXPECT_EQ(run.err, "kormscan: " + log + ": the log file is an input of this run, not written\n");
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(ReadFile(At("self.lst")), "g\n");
    EXPECT_EQ(ReadFile(At("g/eicar.com")), Eicar());
    EXPECT_EQ(ReadFile(At("good.sig")), "Demo.Sample=01020304\n");
    // A log in the scanned folder is no input of its own.
    EXPECT_EQ(Scan({"-l", "g/scan.log", "g"}).status, 1);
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
    EXPECT_EQ(out, kDemoEngine + "1 file: 1 clean\nkinds: programs 1\nverdict: clean\n");
    const std::string path = folder + "/" + name;  // 120 characters
    const std::string live = "\r\033[K[1] " + path.substr(0, 23) + "\u2026" + path.substr(path.size() - 48);
    EXPECT_TRUE(Has(shown, live)) << shown;
    EXPECT_TRUE(Has(shown, "\r\033[K")) << shown;
}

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

// A folder whose checksum file could not be written set up nothing: none of
// its files is told set up, the folder is named once on standard error and
// counted, in one batch or several.
TEST_F(Kormscan, AFolderWhoseChecksumFileIsNotWrittenSetsUpNothing) {
    SmallFileSystem disk(tree / "t/ro", 64 * 1024);
    if (!disk.Mounted()) GTEST_SKIP() << "no mounts allowed here";
    WriteFile(At("t/a.com"), "one");
    WriteFile(At("t/ro/b.com"), "two");
    WriteFile(At("t/ro/c.txt"), "three");
    WriteFile(At("t/sub/d.com"), "four");
    ASSERT_TRUE(disk.MakeReadOnly());
    for (const char* jobs : {"1", "4"}) {
        const Outcome setup = Scan({"-j", jobs, "--setup", "--checksums", "SUMS.KRM", "-r", "t"});
        EXPECT_EQ(setup.status, 4) << jobs << setup.out << setup.err;
        EXPECT_TRUE(Has(setup.out, "t/a.com\tkind 1\tset up\n")) << jobs << setup.out;
        EXPECT_TRUE(Has(setup.out, "t/sub/d.com\tkind 1\tset up\n")) << jobs << setup.out;
        EXPECT_FALSE(Has(setup.out, "t/ro/")) << jobs << setup.out;
        EXPECT_TRUE(Has(setup.out, "4 files: 2 set up, 2 not set up\n")) << jobs << setup.out;
        EXPECT_TRUE(Has(setup.out, "checksum files not written: 1 folder\nverdict: setup failed\n")) << setup.out;
        const std::string named = "t/ro/SUMS.KRM: checksum file not written";
        const std::size_t first = setup.err.find(named);
        EXPECT_NE(first, std::string::npos) << setup.err;
        EXPECT_EQ(setup.err.find(named, first + 1), std::string::npos) << setup.err;
    }
    const Outcome json = Scan({"--json", "--setup", "--checksums", "SUMS.KRM", "-r", "t"});
    EXPECT_FALSE(Has(json.out, "\"t/ro/b.com\"")) << json.out;
    EXPECT_TRUE(Has(json.out, "\"set up\":2,\"not set up\":2}")) << json.out;
    EXPECT_TRUE(Has(json.out, "\"unwritten_folders\":1")) << json.out;
}

// --- reads that could wait ---------------------------------------------------

TEST_F(Kormscan, NamedPipesInATreeNeverWait) {
    WriteFile(At("t/a.com"), "one");
    ASSERT_EQ(::mkfifo(At("t/pipe.com").c_str(), 0600), 0);
    const Outcome tree = Scan({"t"});
    EXPECT_TRUE(Has(tree.out, "t/a.com\tkind 1\tclean\n")) << tree.out;
    EXPECT_TRUE(Has(tree.out, "verdict: ")) << tree.out;
}

// A list on standard input, from a process substitution or a named pipe
// with a writer is read whole into a private copy, which the library reads
// as a plain list; the copy is gone afterwards.
TEST_F(Kormscan, ListsThatAreNoPlainFilesAreReadThroughACopy) {
    WriteFile(At("tmp/.keep"), "");
    WriteFile(At("g/eicar.com"), Eicar());
    WriteFile(At("s/clean.com"), "clean");
    ASSERT_EQ(::mkfifo(At("fifo").c_str(), 0600), 0);
    // kormscan is "$0" to the shell, its arguments "$@".
    const auto shell = [&](const std::string& script) {
        return std::vector<std::string>{"/usr/bin/env", "TMPDIR=" + At("tmp"), "/bin/bash", "-c", script};
    };
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> wrapper;
        int status;
        std::string out;  // in the report
        std::string err;  // the whole of standard error after the engine line
    } cases[] = {
        {{"--list", "-"}, shell("exec \"$0\" \"$@\" <<<g"), 1, "g/eicar.com\tkind 1\tinfected", ""},
        {{"-j", "4", "--list", "-", "s"}, shell("exec \"$0\" \"$@\" <<<g"), 1, "1 infected, 1 clean", ""},
        {{"-j", "1"}, shell("exec \"$0\" \"$@\" --list <(printf 's\\nmissing\\n')"), 7, "1 file: 1 clean",
         "kormscan: /dev/fd/63: line 2: missing: no such file or folder, not scanned\n"},
        {{"--list", "fifo"}, shell("printf 'g\\n' >fifo & exec \"$0\" \"$@\""), 1, "g/eicar.com\tkind 1\tinfected", ""},
        {{"--list", "-"}, shell("exec \"$0\" \"$@\" <<<missing"), 7, "0 files",
         "kormscan: stdin: line 1: missing: no such file or folder, not scanned\n"},
        {{"--setup", "--checksums", "SUMS", "--list", "-"}, shell("exec \"$0\" \"$@\" <<<s"), 0, "verdict: set up", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wrapper.back());
        const Outcome run = RunProgram(KormscanCommand(c.args, c.wrapper), tree.root());
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        EXPECT_TRUE(Has(run.out, c.out)) << run.out;
        EXPECT_EQ(run.err, kDemoMessage + c.err);
        EXPECT_EQ(std::distance(fs::directory_iterator(At("tmp")), fs::directory_iterator()), 1) << "copy left";
    }
    EXPECT_TRUE(fs::exists(At("s/SUMS")));
    // Standard input is read once: as a list or as a file to scan.
    EXPECT_EQ(RunKormscanWithInput({"--list", "-", "-"}, tree.root(), "s\n").status, 6);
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

// A link to a file of /proc among a folder's files (as /etc/mtab is) is no
// file to scan, in one batch or split into many.
TEST_F(Kormscan, ALinkToAFileOfProcIsPassedOver) {
    WriteFile(At("etc/a.com"), "one");
    fs::create_symlink("/proc/self/mounts", At("etc/mtab"));
    for (const char* jobs : {"1", "4"}) {
        SCOPED_TRACE(jobs);
        const Outcome scan = Scan({"-j", jobs, "-r", "etc"});
        EXPECT_EQ(scan.status, 0) << scan.out << scan.err;
        EXPECT_TRUE(Has(scan.out, "1 file: 1 clean\n")) << scan.out;
    }
}

// Links that fan out and join again (each folder holds two links to the
// next) reach the last folder by 2^13 paths: with --follow-links each folder
// is scanned once, in one batch or split into many.
TEST_F(Kormscan, LinksThatJoinAgainScanEachFolderOnce) {
    constexpr int kLevels = 14;
    for (int level = 0; level < kLevels; ++level) {
        const std::string folder = "n" + std::to_string(level);
        WriteFile(At(folder + "/f.com"), "one");
        if (level + 1 == kLevels) break;
        for (const char* link : {"a", "b"}) {
            fs::create_directory_symlink("../n" + std::to_string(level + 1), At(folder + "/" + link));
        }
    }
    for (const char* jobs : {"1", "8"}) {
        SCOPED_TRACE(jobs);
        const Outcome scan = Scan({"-j", jobs, "-r", "--follow-links", "n0"});
        EXPECT_EQ(scan.status, 0) << scan.err;
        EXPECT_TRUE(Has(scan.out, "\n14 files: 14 clean\n")) << korm::test::SummaryOf(scan.out);
    }
}

// --- the file kind does not depend on the current folder --------------------

TEST_F(Kormscan, OneTreeGivesOneVerdictFromAnyFolder) {
    // No extension: the walk asks about the file's own path, so its "#!"
    // line decides wherever kormscan runs.
    WriteFile(At("t/tool"), "#!/bin/sh\n" + Eicar());
    WriteFile(At("t/prog.exe"), "MZ");
    // A file of the same name where kormscan runs decides nothing.
    WriteFile(At("tool"), "MZ");
    auto summary = [](const std::string& out) {
        const std::size_t at = out.find("2 files");
        return at == std::string::npos ? out : out.substr(at);
    };
    const Outcome outside = Scan({"t"});
    const Outcome inside = RunKormscan({"."}, tree / "t");
    EXPECT_EQ(outside.status, 1) << outside.out;
    EXPECT_EQ(inside.status, 1) << inside.out;
    EXPECT_EQ(summary(outside.out), summary(inside.out));
    EXPECT_TRUE(Has(outside.out, "t/tool\tkind 5\tinfected\tEICAR-Test-File\n")) << outside.out;
    EXPECT_TRUE(Has(inside.out, "./tool\tkind 5\tinfected\tEICAR-Test-File\n")) << inside.out;
}

// --- Linux programs ---------------------------------------------------------

// ELF programs and libraries, "#!" scripts and files that anyone may run are
// programs, whatever their names: a setup of the programs records them, and
// a scan of the programs scans them.
TEST_F(Kormscan, LinuxProgramsAreRecordedAndScannedAsPrograms) {
    WriteFileWithMode(At("srv/bin/ls"), ElfHead(2), 0755);
    WriteFileWithMode(At("srv/lib/libz.so.1"), ElfHead(3), 0644);
    WriteFileWithMode(At("srv/configure"), "#!/bin/sh\n", 0644);
    WriteFileWithMode(At("srv/run"), "echo " + Eicar() + "\n", 0755);
    WriteFileWithMode(At("srv/notes"), "text\n", 0644);
    const Outcome setup = Scan({"-j", "1", "--program-files", "--setup", "--checksums", "SUMS.KRM", "-r", "srv"});
    EXPECT_EQ(setup.status, 0) << setup.out << setup.err;
    for (const char* line : {"srv/bin/ls\tkind 2\tset up\n", "srv/lib/libz.so.1\tkind 2\tset up\n",
                             "srv/configure\tkind 5\tset up\n", "srv/run\tkind 5\tset up\n"}) {
        EXPECT_TRUE(Has(setup.out, line)) << line << setup.out;
    }
    EXPECT_FALSE(Has(setup.out, "notes")) << setup.out;
    EXPECT_TRUE(Has(setup.out, "4 files: 4 set up\nkinds: programs 2, scripts 2\n")) << setup.out;

    const Outcome scan = Scan({"--program-files", "-r", "srv"});
    EXPECT_EQ(scan.status, 1) << scan.out << scan.err;
    EXPECT_TRUE(Has(scan.out, "srv/run\tkind 5\tinfected\tEICAR-Test-File\n")) << scan.out;
    EXPECT_FALSE(Has(scan.out, "notes")) << scan.out;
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

// kormscan beside the engine's test build, with one setting for it in its
// environment (env runs it in its own place: the process stays the same).
// One batch at a time, on the main thread, where the test sees it wait.
std::vector<std::string> HeldCommand(const std::vector<std::string>& args, const std::string& setting) {
    std::vector<std::string> command{"/usr/bin/env", setting, KORMSCAN_HELD_PATH, "--jobs", "1"};
    command.insert(command.end(), args.begin(), args.end());
    return command;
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
    const pid_t child = StartProgram(HeldCommand({"t"}, "KORMX_TEST_HOLD_READ=" + pipe_), tree.root(), out, err);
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
    const pid_t first = StartProgram(HeldCommand({"--setup", "--checksums", "SUMS.KRM", "t"}, "KORMX_TEST_HOLD_WRITE=" + pipe_),
                                     tree.root(), firstOut, firstErr);
    ASSERT_GT(first, 0);
    const bool firstHeld = WaitUntilBlockedIn(first, SYS_read, pipe_);
    WriteFile(At("t/a.com"), "one, changed while the first was writing");
    int secondOut = -1, secondErr = -1;
    const pid_t second = StartProgram(HeldCommand({"--setup", "--checksums", "SUMS.KRM", "t"}, "KORMX_TEST_HOLD=none"),
                                      tree.root(), secondOut, secondErr);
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
    // The checksum file itself is a file like any other to a scan of every kind.
    EXPECT_TRUE(Has(scan.out, "3 files: 3 clean\n")) << scan.out;
    EXPECT_TRUE(Has(ReadFile(At("t/SUMS.KRM")), "\nend 2\n"));
}

// The file of the tree that a held kormscan has open for its read: the
// folder's name and the file's, as kormscan names them below the tree.
std::string FileBeingRead(pid_t child, const fs::path& tree) {
    std::error_code error;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(child) + "/fd", error)) {
        const fs::path target = fs::read_symlink(fd.path(), error);
        if (error || target.extension() != ".com") continue;
        return fs::relative(target, fs::canonical(tree), error).string();
    }
    return {};
}

// A folder removed while the walk is held at a file of another: it is
// passed over quietly when the walk reaches it, none of its files is named,
// let alone clean, and the files that are still there are scanned.
TEST_F(HeldKormscan, AFolderRemovedMidScanIsPassedOverQuietly) {
    for (const char* name : {"t/a/1.com", "t/a/2.com", "t/a/deeper/3.com", "t/b/1.com", "t/b/2.com", "t/b/deeper/3.com"}) {
        WriteFile(At(name), name);
    }
    int out = -1, err = -1;
    const pid_t child = StartProgram(HeldCommand({"-r", "t"}, "KORMX_TEST_HOLD_READ=" + pipe_), tree.root(), out, err);
    ASSERT_GT(child, 0);
    const bool held = WaitUntilBlockedIn(child, SYS_read, pipe_);
    const std::string first = held ? FileBeingRead(child, tree.root()) : std::string();
    // Folders are walked one after the other: the first read is in the first.
    const std::string kept = first.substr(0, 4), gone = kept == "t/a/" ? "t/b" : "t/a";
    if (!first.empty()) fs::remove_all(tree / gone);
    // A byte for each read of the folder left; the pipe keeps them while
    // this end is open.
    const int bytes = open(pipe_.c_str(), O_RDWR);
    const bool released = held && bytes >= 0 && write(bytes, "xxx", 3) == 3;
    if (!released) kill(child, SIGKILL);
    const Outcome run = FinishOrKill(child, out, err);
    if (bytes >= 0) close(bytes);
    ASSERT_TRUE(released) << run.out << run.err;
    ASSERT_TRUE(kept == "t/a/" || kept == "t/b/") << first;
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(Has(run.out, kept + "1.com\tkind 1\tclean\n")) << run.out;
    EXPECT_TRUE(Has(run.out, kept + "2.com\tkind 1\tclean\n")) << run.out;
    EXPECT_TRUE(Has(run.out, kept + "deeper/3.com\tkind 1\tclean\n")) << run.out;
    EXPECT_TRUE(Has(run.out, "3 files: 3 clean\nkinds: programs 3\nverdict: clean\n")) << run.out;
    EXPECT_FALSE(Has(run.out + run.err, gone)) << run.out << run.err;
    EXPECT_EQ(run.err, kDemoMessage);
}

// Whether process has file open.
bool HasOpen(pid_t process, const fs::path& file) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(process) + "/fd", error)) {
        if (fs::read_symlink(entry.path(), error) == file) return true;
    }
    return false;
}

// The worker of kormscan's (a child process) held before it reads file, or -1.
pid_t HeldWorker(pid_t kormscan, const fs::path& pipe, const fs::path& file) {
    for (int probe = 0; probe < 3000; ++probe) {
        std::ifstream children("/proc/" + std::to_string(kormscan) + "/task/" + std::to_string(kormscan) + "/children");
        pid_t worker = 0;
        while (children >> worker) {
            std::ifstream in("/proc/" + std::to_string(worker) + "/syscall");
            std::string line;
            std::istringstream fields(std::getline(in, line) ? line : std::string());
            long number = -1;
            std::string descriptor;
            std::error_code error;
            if (fields >> number >> descriptor && number == SYS_read &&
                fs::read_symlink("/proc/" + std::to_string(worker) + "/fd/" +
                                     std::to_string(std::stoul(descriptor, nullptr, 16)),
                                 error) == pipe &&
                HasOpen(worker, file)) {
                return worker;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

// Lets held workers read files more files through the hold pipe fd, and
// waits until they have taken them.
void LetRead(int fd, int files) {
    ASSERT_EQ(write(fd, std::string(static_cast<std::size_t>(files), 'x').data(), files), files);
    int waiting = files;
    for (int probe = 0; probe < 3000 && waiting != 0; ++probe) {
        ioctl(fd, FIONREAD, &waiting);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// A worker killed in the middle of a unit: kormscan names it, another worker
// runs the unit again and tells only what the first had not; a unit that
// ends two workers is not scanned, and the scan never reads as clean. A
// setup so given up sets nothing up in the folder its worker was in, whose
// checksum file it may not have written.
TEST_F(HeldKormscan, AWorkerKilledMidUnitIsNamedAndItsUnitScannedAgainOrNotScanned) {
    WriteFile(At("t/a.com"), "one");
    WriteFile(At("t/b.com"), "two");
    const int bytes = open(pipe_.c_str(), O_RDWR);
    ASSERT_GE(bytes, 0);
    int out = -1, err = -1;
    struct Case {
        bool setup;
        bool twice;
    };
    for (const Case c : {Case{false, false}, Case{false, true}, Case{true, false}, Case{true, true}}) {
        SCOPED_TRACE(std::string(c.setup ? "setup" : "scan") + (c.twice ? ", killed twice" : ", killed once"));
        std::error_code ignored;
        fs::remove(tree / "t" / "SUMS.KRM", ignored);
        std::vector<std::string> command{"/usr/bin/env", "KORMX_TEST_HOLD_READ=" + pipe_, KORMSCAN_HELD_PATH, "-j", "2"};
        if (c.setup) command.insert(command.end(), {"--setup", "--checksums", "SUMS.KRM"});
        command.push_back("t");
        const pid_t child = StartProgram(command, tree.root(), out, err);
        ASSERT_GT(child, 0);
        // The unit is the folder: a.com is told, then its worker dies at b.com.
        const fs::path a = tree / "t" / "a.com", b = tree / "t" / "b.com";
        bool held = HeldWorker(child, pipe_, a) > 0;
        if (held) LetRead(bytes, 1);
        const pid_t first = held ? HeldWorker(child, pipe_, b) : -1;
        if (first > 0) kill(first, SIGKILL);
        // Another worker reads a.com again (not told twice), then b.com.
        held = first > 0 && HeldWorker(child, pipe_, a) > 0;
        if (held) LetRead(bytes, 1);
        const pid_t second = held ? HeldWorker(child, pipe_, b) : -1;
        if (second > 0 && c.twice) kill(second, SIGKILL);
        if (second > 0 && !c.twice) LetRead(bytes, 1);
        if (second <= 0) kill(child, SIGKILL);
        const Outcome run = FinishOrKill(child, out, err);
        ASSERT_GT(second, 0) << run.out << run.err;
        EXPECT_NE(first, second);
        EXPECT_TRUE(Has(run.err, "kormscan: t: worker ended by signal 9: what it had not reported is scanned again\n"))
            << run.err;
        const std::string lineA = c.setup ? "t/a.com\tkind 1\tset up\n" : "t/a.com\tkind 1\tclean\n";
        const std::string lineB = c.setup ? "t/b.com\tkind 1\tset up\n" : "t/b.com\tkind 1\tclean\n";
        EXPECT_EQ(run.out.find(lineA), run.out.rfind(lineA)) << run.out;
        if (c.twice) {
            EXPECT_FALSE(Has(run.out, "t/b.com")) << run.out;
            EXPECT_TRUE(Has(run.err, "kormscan: t: worker ended by signal 9, and one before it, not scanned\n")) << run.err;
        }
        if (!c.twice) {
            EXPECT_TRUE(Has(run.out, lineA + lineB)) << run.out;
            EXPECT_TRUE(Has(run.out, c.setup ? "2 files: 2 set up\n" : "2 files: 2 clean\n")) << run.out;
            EXPECT_EQ(run.status, 0) << run.out << run.err;
        } else if (c.setup) {
            // a.com was told set up, but t's checksum file was never written.
            EXPECT_FALSE(Has(run.out, lineA)) << run.out;
            EXPECT_FALSE(fs::exists(tree / "t" / "SUMS.KRM"));
            EXPECT_TRUE(Has(run.err, "kormscan: t/SUMS.KRM: checksum file not written")) << run.err;
            EXPECT_TRUE(Has(run.out, "1 file: 1 not set up\n")) << run.out;
            EXPECT_TRUE(Has(run.out, "checksum files not written: 1 folder\nverdict: setup failed\n")) << run.out;
            EXPECT_EQ(run.status, 4) << run.out << run.err;
        } else {
            EXPECT_TRUE(Has(run.out, lineA)) << run.out;
            EXPECT_TRUE(Has(run.out, "verdict: nothing found, but not everything was scanned\n")) << run.out;
            EXPECT_EQ(run.status, 7) << run.out << run.err;
        }
    }
    close(bytes);
}

// Whether process runs still: neither reaped nor a zombie.
bool Running(pid_t process) {
    std::ifstream in("/proc/" + std::to_string(process) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return false;
    const std::size_t end = line.rfind(')');
    return end != std::string::npos && end + 2 < line.size() && line[end + 2] != 'Z';
}

// Lowers process's limit of open descriptors to its lowest free number or
// its first socket (kormscan's sockets are its workers'), whichever is
// lower: it can open none from then on, whatever of them it closes.
bool NoMoreDescriptors(pid_t process) {
    const fs::path folder = "/proc/" + std::to_string(process) + "/fd";
    std::vector<int> open;
    int limit = INT_MAX;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const int fd = std::stoi(entry.path().filename().string());
        open.push_back(fd);
        std::error_code unread;
        if (fs::read_symlink(entry.path(), unread).string().rfind("socket:", 0) == 0) limit = std::min(limit, fd);
    }
    int lowest = 0;
    while (std::find(open.begin(), open.end(), lowest) != open.end()) ++lowest;
    rlimit limits = {};
    if (error || prlimit(process, RLIMIT_NOFILE, nullptr, &limits) != 0) return false;
    limits.rlim_cur = static_cast<rlim_t>(std::min(limit, lowest));
    return prlimit(process, RLIMIT_NOFILE, &limits, nullptr) == 0;
}

// A worker lost where none can be started in its place (kormscan may open
// no socket more): its unit waits for a worker still running, even one far
// ahead of the report, and is not scanned once no worker is left; the run
// ends by itself.
TEST_F(HeldKormscan, AUnitWhoseWorkerCannotBeReplacedGoesToAnotherOrIsNotScanned) {
#if defined(__SANITIZE_ADDRESS__)
    // The vptr check probes memory through a pipe of its own: it fails where no descriptor can be opened.
    GTEST_SKIP() << "the sanitizers' checks open descriptors";
#endif
    WriteFile(At("t/a/1.com"), "one");
    WriteFile(At("t/a/2.com"), "two");
    // More files than a worker tells ahead of the report before it waits.
    constexpr int kAhead = 400;
    for (int i = 0; i < kAhead; ++i) WriteFile(At("t/b/" + std::to_string(i) + ".com"), "three");
    fs::create_directories(At("tmp"));
    const int bytes = open(pipe_.c_str(), O_RDWR);
    ASSERT_GE(bytes, 0);
    const fs::path one = tree / "t" / "a" / "1.com", two = tree / "t" / "a" / "2.com";
    for (const bool lastInB : {false, true}) {
        SCOPED_TRACE(lastInB ? "the other worker lost in its own unit" : "the other worker lost in the first's");
        int out = -1, err = -1;
        // Two folders given: two units, t/a first in the report.
        const pid_t child = StartProgram({"/usr/bin/env", "KORMX_TEST_HOLD_READ=" + pipe_, KORMSCAN_HELD_PATH, "-j", "2",
                                          "--tmpdir", At("tmp"), "t/a", "t/b"},
                                         tree.root(), out, err);
        ASSERT_GT(child, 0);
        const pid_t first = HeldWorker(child, pipe_, one);
        const bool limited = first > 0 && NoMoreDescriptors(child);
        if (limited) kill(first, SIGKILL);
        // The other worker alone reads now (once the first is gone, which may
        // take one more byte on its way): t/b, then t/a again.
        for (int probe = 0; probe < 3000 && limited && Running(first); ++probe) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        pid_t second = -1;
        if (limited && lastInB) {
            LetRead(bytes, 10);
            second = HeldWorker(child, pipe_, tree / "t" / "b");
        } else if (limited) {
            LetRead(bytes, kAhead);
            second = HeldWorker(child, pipe_, one);
            if (second > 0) LetRead(bytes, 1);
            if (second > 0 && HeldWorker(child, pipe_, two) != second) second = -1;
        }
        kill(second > 0 ? second : child, SIGKILL);
        const Outcome run = FinishOrKill(child, out, err);
        ASSERT_TRUE(limited);
        ASSERT_GT(second, 0) << run.out << run.err;
        EXPECT_NE(first, second);
        EXPECT_TRUE(Has(run.err, "kormscan: t/a: worker ended by signal 9: what it had not reported is scanned again\n"))
            << run.err;
        if (lastInB) {
            EXPECT_TRUE(Has(run.err, "kormscan: t/b: worker ended by signal 9, and no worker is left, not scanned\n"))
                << run.err;
            EXPECT_TRUE(Has(run.err, "kormscan: t/a: no worker is left to scan it again, not scanned\n")) << run.err;
            EXPECT_FALSE(Has(run.out, "t/a/")) << run.out;
            EXPECT_TRUE(Has(run.out, "\n10 files: 10 clean\n")) << run.out;
        } else {
            EXPECT_TRUE(Has(run.err, "kormscan: t/a: worker ended by signal 9, and one before it, not scanned\n")) << run.err;
            EXPECT_TRUE(Has(run.out, "t/a/1.com\tkind 1\tclean\nt/b/")) << run.out;
            EXPECT_FALSE(Has(run.out, "t/a/2.com")) << run.out;
            const std::string files = std::to_string(kAhead + 1);
            EXPECT_TRUE(Has(run.out, "\n" + files + " files: " + files + " clean\n")) << run.out;
        }
        EXPECT_TRUE(Has(run.out, "verdict: nothing found, but not everything was scanned\n")) << run.out;
        EXPECT_EQ(run.status, 7) << run.out << run.err;
    }
    close(bytes);
}

// A folder swapped for a link while its setup reads its files: its checksum
// file is written neither through the link nor into the folder moved away,
// and the setup of that folder fails. As root, and as a user who owns only
// the tree.
TEST_F(HeldKormscan, AFolderSwappedForALinkMidSetupIsSetUpNowhere) {
    fs::permissions(tree.root(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(pipe_, fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec));
    const korm::testing::UnprivilegedProgram unprivileged(KORMSCAN_HELD_PATH, At("bin"));
    for (const bool asRoot : {true, false}) {
        SCOPED_TRACE(asRoot ? "root" : "unprivileged");
        if (!asRoot && !unprivileged.WhyNot().empty()) GTEST_SKIP() << unprivileged.WhyNot();
        std::error_code ignored;
        fs::remove_all(tree / "c2", ignored);
        fs::remove_all(tree / "elsewhere", ignored);
        // One file: its read is the one hold.
        for (const char* name : {"c2/x/a.com", "elsewhere/a.com"}) WriteFile(At(name), "program");
        if (!asRoot && geteuid() == 0) {
            for (const char* folder : {"c2", "c2/x", "elsewhere"}) {
                ASSERT_EQ(::chown(At(folder).c_str(), korm::testing::kNobody, korm::testing::kNobody), 0);
            }
        }
        std::vector<std::string> command{"/usr/bin/env", "KORMX_TEST_HOLD_READ=" + pipe_};
        const std::vector<std::string> program =
            asRoot ? std::vector<std::string>{KORMSCAN_HELD_PATH} : unprivileged.Command();
        command.insert(command.end(), program.begin(), program.end());
        command.insert(command.end(), {"--jobs", "1", "--setup", "--checksums", "SUMS.KRM", "-r", "c2"});
        int out = -1, err = -1;
        const pid_t child = StartProgram(command, tree.root(), out, err);
        ASSERT_GT(child, 0);
        const bool held = WaitUntilBlockedIn(child, SYS_read, pipe_);
        if (held) {
            fs::rename(tree / "c2" / "x", tree / "c2" / "x.old");
            fs::create_directory_symlink(tree / "elsewhere", tree / "c2" / "x");
            Release();
        } else {
            kill(child, SIGKILL);
        }
        const Outcome run = FinishOrKill(child, out, err);
        ASSERT_TRUE(held) << run.out << run.err;
        EXPECT_FALSE(fs::exists(tree / "elsewhere" / "SUMS.KRM"));
        EXPECT_FALSE(fs::exists(tree / "c2" / "x.old" / "SUMS.KRM"));
        EXPECT_TRUE(Has(run.out + run.err, "the folder was moved or replaced meanwhile")) << run.out << run.err;
        EXPECT_NE(run.status, 0) << run.out << run.err;
        EXPECT_FALSE(Has(run.out, "verdict: set up")) << run.out;
    }
}

// Several batches at once (-j): one tree of a few thousand files in folders
// of uneven depth, with findings, a hidden folder, links (one back up the
// tree), a folder too deep for a request and a pattern-like folder name.
class ParallelKormscan : public Kormscan {
protected:
    void SetUp() override {
        const int files = korm::test::MakeUnevenTree(
            "t", '/', {60, 50, 2, 4, 6, 173}, [](const std::string&) {},
            [this](const std::string& name, bool infected, int index) {
                WriteFile(At(name), infected ? Eicar() : "file " + std::to_string(index));
            });
        ASSERT_GT(files, 2000);
        WriteFile(At("t/.hidden/eicar.com"), Eicar());
        WriteFile(At("t/d1/what*/f.com"), "a name like a pattern");
        WriteFile(At("elsewhere/eicar.com"), Eicar());
        fs::create_directory_symlink("../../elsewhere", At("t/d0/away"));
        fs::create_directory_symlink("..", At("t/d2/up"));
        std::string deep = "t/d0";
        while (deep.size() < 300) deep += "/" + std::string(40, 'x');
        WriteFile(At(deep + "/f.com"), "beyond a request's path");
        // The top folder is heavy enough to go file by file, with a hidden
        // file, a link to a file and a pipe; "t/whole" is as heavy but stays
        // one batch, for a name like a pattern among its files (a batch of
        // that name alone would scan "odd-name.com" a second time).
        WriteFile(At("t/.hidden.com"), Eicar());
        fs::create_symlink("../elsewhere/eicar.com", At("t/linked.com"));
        for (int i = 0; i < 80; ++i) WriteFile(At("t/whole/w" + std::to_string(i) + ".txt"), "whole");
        WriteFile(At("t/whole/odd*name.com"), "a file named like a pattern");
        WriteFile(At("t/whole/odd-name.com"), "a file that pattern matches");
        ASSERT_EQ(mkfifo(At("t/pipe.com").c_str(), 0600), 0);
    }

    void ExpectSameReport(const std::vector<std::string>& args) {
        korm::test::ExpectSameReport([this](const std::vector<std::string>& run) { return Scan(run); }, "8", args);
    }
};

TEST_F(ParallelKormscan, EightBatchesReportWhatOneReports) {
    const std::vector<std::vector<std::string>> cases{
        {"-r", "t"},
        {"-r", "--follow-links", "t"},
        {"-r", "--program-files", "t", "t/d1/f0.com", "t/d0/*.txt", "elsewhere"},
        {"t"},
        {"--json", "-r", "t/d0", "t/d1", "t/d2"},
    };
    for (const auto& args : cases) ExpectSameReport(args);
    // Every file once: the link back up the tree and the pattern-like
    // folder's files are reached the way one walk reaches them.
    const Outcome followed = Scan({"-j", "8", "-r", "--follow-links", "t"});
    EXPECT_FALSE(Has(followed.out, "t/d2/up/d2/")) << followed.out.substr(0, 400);
    EXPECT_TRUE(Has(followed.out, "t/d1/what*/f.com\tkind 1\tclean\n"));
    EXPECT_TRUE(Has(followed.out, "t/.hidden/eicar.com\tkind 1\tinfected"));
    EXPECT_TRUE(Has(followed.out, "t/linked.com\tkind 1\tinfected"));
    EXPECT_TRUE(Has(followed.out, "t/whole/odd*name.com\tkind 1\tclean\n"));
}

// Workers report in the very order of one walk, and leave no temporary
// folder behind.
TEST_F(ParallelKormscan, WorkersReportInTheOrderOfOneWalk) {
    fs::create_directories(At("tmp"));
    const std::vector<std::vector<std::string>> cases{
        {"-r", "t"},
        {"-r", "--program-files", "t", "t/d1/f0.com", "t/d0/*.txt", "elsewhere"},
        {"--json", "-r", "t/d0", "t/d1", "t/d2"},
        {"--setup", "--checksums", "SUMS.KRM", "-r", "t"},
    };
    for (std::vector<std::string> args : cases) {
        std::vector<std::string> serial{"-j", "1"};
        serial.insert(serial.end(), args.begin(), args.end());
        const Outcome one = Scan(serial);
        args.insert(args.begin(), {"-j", "8", "--tmpdir", At("tmp")});
        const Outcome eight = Scan(args);
        EXPECT_EQ(eight.out, one.out) << ::testing::PrintToString(args);
        EXPECT_EQ(eight.status, one.status);
        EXPECT_TRUE(fs::is_empty(At("tmp")));
    }
}

TEST_F(ParallelKormscan, SetupInParallelWritesEveryChecksumFileOnce) {
    const Outcome serialSetup = Scan({"-j", "1", "--setup", "--checksums", "SUMS.KRM", "-r", "t"});
    const Outcome serialScan = Scan({"-j", "1", "--checksums", "SUMS.KRM", "-r", "t"});
    const Outcome parallelSetup = Scan({"-j", "8", "--setup", "--checksums", "SUMS.KRM", "-r", "t"});
    EXPECT_EQ(korm::test::SortedLines(parallelSetup.out), korm::test::SortedLines(serialSetup.out));
    EXPECT_EQ(parallelSetup.status, serialSetup.status) << parallelSetup.out.substr(0, 300) << parallelSetup.err;
    // A setup of every folder again leaves nothing new to report.
    const Outcome after = Scan({"-j", "1", "--checksums", "SUMS.KRM", "-r", "t"});
    EXPECT_EQ(after.out, serialScan.out);
    EXPECT_EQ(after.status, serialScan.status);

    WriteFile(At("t/d1/f1.txt"), "changed after the setup");
    WriteFile(At("t/d0/d0/new.com"), "no record");
    ExpectSameReport({"--checksums", "SUMS.KRM", "-r", "t"});
    const Outcome changed = Scan({"-j", "8", "-i", "--checksums", "SUMS.KRM", "-r", "t"});
    EXPECT_TRUE(Has(changed.out, "t/d1/f1.txt\t")) << changed.out;
    EXPECT_TRUE(Has(changed.out, "t/d0/d0/new.com\t")) << changed.out;
}

// Ctrl-C while eight batches wait on a full pipe: each stops after its
// current file, no line comes twice, and the summary counts what was shown.
TEST_F(ParallelKormscan, CtrlCStopsEveryBatch) {
    int out = -1, err = -1;
    const pid_t child = Start({"-j", "8", "-r", "t"}, tree.root(), out, err);
    ASSERT_GT(child, 0);
    ASSERT_TRUE(WaitForAFullPipe(child, out)) << "kormscan ended before its output filled the pipe";
    kill(child, SIGINT);
    const Outcome run = Finish(child, out, err);

    // A finding's status wins over the interruption's, as with one batch.
    EXPECT_EQ(run.status, Has(run.out, "\tinfected\t") ? 1 : 130) << run.err;
    EXPECT_TRUE(Has(run.out, "interrupted\nverdict so far: ")) << korm::test::SummaryOf(run.out);
    std::vector<std::string> lines = korm::test::SortedLines(run.out.substr(0, run.out.size() - korm::test::SummaryOf(run.out).size()));
    EXPECT_EQ(std::adjacent_find(lines.begin(), lines.end()), lines.end()) << "a line came twice";
    // Eight batches stopped after their current files: far fewer than all.
    EXPECT_LT(lines.size(), 1000u);
    EXPECT_TRUE(Has(run.out, std::to_string(lines.size()) + (lines.size() == 1 ? " file" : " files")))
        << korm::test::SummaryOf(run.out);
}

// A second Ctrl-C ends kormscan at once, blocked as it is on a full pipe,
// and every process it started ends with it.
TEST_F(ParallelKormscan, ASecondCtrlCEndsKormscanAndItsWorkers) {
    int out = -1, err = -1;
    // What a run killed leaves of its temporary folders stays in the test's own.
    fs::create_directories(At("tmp"));
    const pid_t child = Start({"-j", "8", "--tmpdir", At("tmp"), "-r", "t"}, tree.root(), out, err);
    ASSERT_GT(child, 0);
    ASSERT_TRUE(WaitForAFullPipe(child, out)) << "kormscan ended before its output filled the pipe";
    std::vector<pid_t> started;
    std::ifstream children("/proc/" + std::to_string(child) + "/task/" + std::to_string(child) + "/children");
    for (pid_t worker = 0; children >> worker;) started.push_back(worker);
    kill(child, SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    kill(child, SIGINT);
    int status = 0;
    pid_t ended = 0;
    for (int probe = 0; probe < 500 && ended == 0; ++probe) {
        ended = waitpid(child, &status, WNOHANG);
        if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (ended == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    close(out);
    close(err);
    ASSERT_NE(ended, 0) << "a second Ctrl-C did not end kormscan";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_FALSE(started.empty());
    for (const pid_t worker : started) {
        bool gone = false;
        for (int probe = 0; probe < 300 && !gone; ++probe) {
            std::ifstream stat("/proc/" + std::to_string(worker) + "/stat");
            std::string pid, name, state;
            gone = !(stat >> pid >> name >> state) || state == "Z";
            if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(gone) << "process " << worker << " outlived kormscan";
    }
    // Nor is any of its temporary folders left.
    bool cleared = false;
    for (int probe = 0; probe < 300 && !cleared; ++probe) {
        cleared = fs::is_empty(At("tmp"));
        if (!cleared) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(cleared);
}

// What is piped to "-" is scanned whole as "stdin", through a private copy
// that is gone afterwards, alone or beside other batches.
TEST_F(Kormscan, StandardInputIsScannedAsStdin) {
    WriteFile(At("tmp/.keep"), "");
    const std::vector<std::string> wrapper = {"/usr/bin/env", "TMPDIR=" + At("tmp")};
    WriteFile(At("s/clean.com"), "clean");
    const struct {
        std::vector<std::string> args;
        std::string input;
        int status;
        std::string line;
    } cases[] = {
        {{"-"}, Eicar(), 1, "stdin\tkind 13\tinfected\tEICAR-Test-File\n"},
        {{"-j", "4", "--program-files", "s", "-"}, Eicar(), 1, "stdin\tkind 13\tinfected\tEICAR-Test-File\n"},
        {{"--json", "-"}, Eicar(), 1, "{\"type\":\"file\",\"path\":\"stdin\",\"kind\":13,\"result\":6,"},
        {{"-"}, "just text", 0, "stdin\tkind 13\tclean\n"},
        {{"-"}, "", 0, "stdin\tkind 13\tclean\n"},
    };
    for (const auto& each : cases) {
        const Outcome run = RunKormscanWithInput(each.args, tree.root(), each.input, wrapper);
        EXPECT_EQ(run.status, each.status) << run.out << run.err;
        EXPECT_TRUE(Has(run.out, each.line)) << run.out;
        EXPECT_FALSE(Has(run.out + run.err, At("tmp"))) << run.out << run.err;
        EXPECT_EQ(std::distance(fs::directory_iterator(At("tmp")), fs::directory_iterator()), 1) << "copy left";
    }
}

TEST_F(Kormscan, StandardInputThatCannotBeCopiedIsNotScanned) {
    const Outcome run = RunKormscanWithInput({"-"}, tree.root(), Eicar(), {"/usr/bin/env", "TMPDIR=" + At("none")});
    EXPECT_EQ(run.status, 7) << run.out << run.err;
    EXPECT_TRUE(Has(run.err, "kormscan: stdin: cannot make a temporary folder for it, not scanned\n")) << run.err;
    EXPECT_FALSE(Has(run.out, "verdict: clean")) << run.out;

    for (const std::vector<std::string>& args : {std::vector<std::string>{"-", "-"}, {"--setup", "--checksums", "S", "-"}}) {
        const Outcome refused = RunKormscanWithInput(args, tree.root(), Eicar());
        EXPECT_EQ(refused.status, 6) << refused.err;
        EXPECT_TRUE(refused.out.empty()) << refused.out;
    }
}

// The bell goes to standard error for each finding, never to the report
// or the log.
TEST_F(Kormscan, BellRingsForEachFinding) {
    WriteFile(At("b/one.com"), Eicar());
    WriteFile(At("b/two.com"), Eicar());
    WriteFile(At("b/clean.com"), "clean");
    const Outcome ringing = Scan({"--bell", "-l", At("log"), "-j", "1", "b"});
    EXPECT_EQ(ringing.status, 1) << ringing.err;
    EXPECT_EQ(std::count(ringing.err.begin(), ringing.err.end(), '\a'), 2) << ringing.err;
    EXPECT_FALSE(Has(ringing.out, "\a"));
    EXPECT_FALSE(Has(ReadFile(At("log")), "\a"));
    const Outcome silent = Scan({"b"});
    EXPECT_FALSE(Has(silent.err, "\a"));
}

// A small file system of its own mounted at a folder, unmounted at the end
// whatever happened; mounted() is false where this user may not mount.
class TmpfsMount {
public:
    explicit TmpfsMount(const std::string& folder) : folder_(folder) {
        fs::create_directories(folder_);
        mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=1m") == 0;
    }
    ~TmpfsMount() {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;
    bool mounted() const { return mounted_; }

private:
    const std::string folder_;
    bool mounted_ = false;
};

// -x keeps to the file system of each path given: a file system mounted
// inside the tree is left out (not an error: counted apart), with one batch
// and with several alike.
TEST_F(Kormscan, OneFileSystemLeavesOutWhatIsMountedInside) {
    WriteFile(At("t/top.com"), "clean");
    WriteFile(At("t/a/b/deep.com"), "clean");
    const TmpfsMount mount(At("t/a/mnt"));
    if (!mount.mounted()) GTEST_SKIP() << "this user may not mount a file system";
    WriteFile(At("t/a/mnt/hidden.com"), Eicar());
    WriteFile(At("t/a/mnt/sub/more.com"), Eicar());

    const Outcome crossing = Scan({"-r", "t"});
    EXPECT_EQ(crossing.status, 1) << crossing.out << crossing.err;
    EXPECT_TRUE(Has(crossing.out, "t/a/mnt/hidden.com\tkind 1\tinfected")) << crossing.out;

    std::vector<std::string> lines;
    for (const std::string jobs : {"1", "4"}) {
        for (const std::vector<std::string>& spelled : {std::vector<std::string>{"-x"}, {"--one-file-system"},
                                                        {"--cross-fs=no"}}) {
            std::vector<std::string> args = spelled;
            args.insert(args.end(), {"-r", "-j", jobs, "t"});
            const Outcome kept = Scan(args);
            EXPECT_EQ(kept.status, 0) << jobs << kept.out << kept.err;
            EXPECT_FALSE(Has(kept.out, "mnt/")) << kept.out;
            EXPECT_TRUE(Has(kept.out, "t/a/b/deep.com\tkind 1\tclean\n")) << kept.out;
            EXPECT_TRUE(Has(kept.out, "2 files: 2 clean\n")) << kept.out;
            EXPECT_TRUE(Has(kept.out, "excluded: 1 folder\n")) << kept.out;
            EXPECT_EQ(kept.err, kDemoMessage);
        }
        const Outcome json = Scan({"-x", "--json", "-r", "-j", jobs, "t"});
        EXPECT_TRUE(Has(json.out, "{\"type\":\"excluded\",\"what\":\"folder\",\"path\":\"t/a/mnt\","
                                  "\"why\":\"another file system\"}\n"))
            << json.out;
        EXPECT_TRUE(Has(json.out, "\"excluded_folders\":1,")) << json.out;
    }
    // A path given on the file system inside is walked: -x keeps to each
    // path's own.
    const Outcome inside = Scan({"-x", "-r", "t/a/mnt"});
    EXPECT_EQ(inside.status, 1) << inside.out;
    EXPECT_TRUE(Has(inside.out, "2 files: 2 infected\n")) << inside.out;
    EXPECT_EQ(Scan({"--cross-fs=maybe", "t"}).status, 6);
}

// Patterns leave files and whole folders out at any depth, in scans and
// setups, for paths and list entries; several batches leave out exactly
// what one does. What is left out is counted, never reported clean.
TEST_F(Kormscan, PatternsLeaveOutFilesAndFolders) {
    WriteFile(At("t/top.com"), "clean");
    WriteFile(At("t/disk.iso"), Eicar());
    WriteFile(At("t/a/keep.com"), "clean");
    WriteFile(At("t/a/cache/hidden.com"), Eicar());
    WriteFile(At("t/a/b/c/cache/deeper.com"), Eicar());
    WriteFile(At("t/a/b/c/image.iso"), Eicar());
    WriteFile(At("t/a/b/c/notes.txt"), "clean");
    WriteFile(At("t/cache2/x.com"), "clean");
    const std::vector<std::string> filters = {"--exclude-dir=/cache$", "--exclude", "\\.iso$"};

    std::vector<std::string> args = filters;
    args.insert(args.end(), {"-r", "t"});
    const Outcome run = Scan(args);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(Has(run.out, "4 files: 4 clean\n")) << run.out;
    EXPECT_TRUE(Has(run.out, "excluded: 2 folders, 2 files\n")) << run.out;
    EXPECT_TRUE(Has(run.out, "t/cache2/x.com\tkind 1\tclean\n")) << run.out;
    EXPECT_FALSE(Has(run.out, "iso") || Has(run.out, "/cache/")) << run.out;
    EXPECT_EQ(run.err, kDemoMessage);
    korm::test::ExpectSameReport([&](const std::vector<std::string>& given) { return Scan(given); }, "8", args);

    // What is named and left out whole was not scanned: never clean.
    WriteFile(At("list"), "t/disk.iso\nt/top.com\n");
    const struct {
        std::vector<std::string> given;
        const char* message;
    } leftOut[] = {
        {{"t/disk.iso"}, "kormscan: t/disk.iso: left out by an exclude or include pattern, not scanned\n"},
        {{"t/*.iso"}, "kormscan: t/*.iso: every file it matches is left out by an exclude or include pattern, not scanned\n"},
        {{"--list", "list"}, "kormscan: list: line 1: t/disk.iso: left out by an exclude or include pattern, not scanned\n"},
    };
    for (const auto& each : leftOut) {
        std::vector<std::string> named = filters;
        named.insert(named.end(), each.given.begin(), each.given.end());
        const Outcome out = Scan(named);
        EXPECT_EQ(out.status, 7) << out.out << out.err;
        EXPECT_EQ(out.err, kDemoMessage + each.message) << out.err;
        EXPECT_TRUE(Has(out.out, "verdict: nothing found, but not everything was scanned\n")) << out.out;
        EXPECT_FALSE(Has(out.out, "excluded")) << out.out;
    }

    // Includes: only what they match; a folder below a path given must match
    // an --include-dir to be walked.
    const Outcome included = Scan({"--include", "\\.com$", "--include-dir", "/a(/|$)", "-r", "t"});
    EXPECT_EQ(included.status, 1) << included.out << included.err;
    EXPECT_TRUE(Has(included.out, "t/a/cache/hidden.com\tkind 1\tinfected")) << included.out;
    EXPECT_FALSE(Has(included.out, "cache2") || Has(included.out, "notes.txt")) << included.out;

    // A setup records nothing that a pattern leaves out; a list's entries
    // are filtered as paths are.
    WriteFile(At("list"), "t/a\n");
    std::vector<std::string> setup = filters;
    setup.insert(setup.end(), {"--setup", "--checksums", "S.KRM", "-r", "--list", "list"});
    EXPECT_EQ(Scan(setup).status, 0);
    EXPECT_FALSE(fs::exists(At("t/a/cache/S.KRM")));
    EXPECT_TRUE(fs::exists(At("t/a/b/c/S.KRM")));
    EXPECT_FALSE(Has(ReadFile(At("t/a/b/c/S.KRM")), "image.iso"));
    EXPECT_TRUE(Has(ReadFile(At("t/a/b/c/S.KRM")), "notes.txt"));

    // A pattern that does not compile stops the run before any scan.
    const Outcome bad = Scan({"--exclude", "(unclosed", "-r", "t"});
    EXPECT_EQ(bad.status, 6) << bad.out;
    EXPECT_TRUE(Has(bad.err, "kormscan: (unclosed: not a POSIX extended regular expression\n")) << bad.err;
    EXPECT_TRUE(bad.out.empty()) << bad.out;
    EXPECT_EQ(Scan({"--exclude=", "t"}).status, 6);
}

// The settings file's walk patterns (its keys as often as wanted) hold for
// every batch beside the options'; one that does not compile names its line.
TEST_F(Kormscan, TheSettingsFileHoldsWalkPatternsToo) {
    WriteFile(At("t/keep.com"), "clean");
    WriteFile(At("t/disk.iso"), Eicar());
    WriteFile(At("t/image.ISO"), Eicar());
    WriteFile(At("t/cache/x.com"), Eicar());
    WriteFile(At("t/src/y.com"), Eicar());
    const std::string settings = At("settings.ini");
    const std::vector<std::string> wrapper = {"/usr/bin/env", "KORMW32X_SETTINGS=" + settings};
    const auto scan = [&](const std::vector<std::string>& args) { return RunKormscan(args, tree.root(), wrapper); };
    WriteFile(settings, "\xEF\xBB\xBF; the nightly job's\n[walk]\nexclude = \\.iso$\nEXCLUDE = \\.ISO$\r\n"
                        "exclude_dir=/cache$\n");
    const Outcome run = scan({"-r", "t"});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_TRUE(Has(run.out, "excluded: 1 folder, 2 files\n")) << run.out;
    EXPECT_TRUE(Has(run.out, "t/src/y.com\tkind 1\tinfected")) << run.out;
    EXPECT_FALSE(Has(run.out, "iso") || Has(run.out, "ISO") || Has(run.out, "cache")) << run.out;

    // The options add to them.
    const Outcome both = scan({"--exclude-dir", "/src$", "-r", "t"});
    EXPECT_EQ(both.status, 0) << both.out << both.err;
    EXPECT_TRUE(Has(both.out, "1 file: 1 clean\n")) << both.out;
    EXPECT_TRUE(Has(both.out, "excluded: 2 folders, 2 files\n")) << both.out;
    korm::test::ExpectSameReport(scan, "4", {"--exclude-dir", "/src$", "-r", "t"});

    const struct {
        std::string text;
        std::string message;
    } bad[] = {
        {"exclude = a\n\nexclude = (unclosed\n", settings + ":3: (unclosed: not a POSIX extended regular expression"},
        {"include_dir =\n", "include_dir"},
        {"exclude = " + std::string(KORM_PATH_SIZE, 'x') + "\n",
         settings + ":1: a walk pattern's line longer than " + std::to_string(KORM_PATH_SIZE - 1) + " characters"},
    };
    for (const auto& c : bad) {
        WriteFile(settings, c.text);
        const Outcome refused = scan({"-r", "t"});
        EXPECT_EQ(refused.status, 5) << refused.out << refused.err;
        EXPECT_TRUE(Has(refused.err, c.message)) << refused.err;
        EXPECT_TRUE(refused.out.empty()) << refused.out;
    }
}

// An infected file moved into quarantine and put back: the same bytes,
// owner, mode and times; the clean files stay; each copy beside a manifest.
TEST_F(Kormscan, QuarantineMovesInfectedFilesAndRestoresThemExactly) {
    WriteFile(At("t/a/e.com"), Eicar());
    WriteFile(At("t/b/e.com"), Eicar() + " second");
    WriteFile(At("t/clean.com"), "clean");
    ::chmod(At("t/a/e.com").c_str(), 0640);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(At("t/a/e.com").c_str(), 65534, 65534), 0);
    }
    const struct timespec times[2] = {{1500000000, 111}, {1577934245, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, At("t/a/e.com").c_str(), times, 0), 0);
    struct stat before;
    ASSERT_EQ(::stat(At("t/a/e.com").c_str(), &before), 0);

    const Outcome moved = Scan({"-r", "--move", At("q"), "t"});
    EXPECT_EQ(moved.status, 1) << moved.out << moved.err;
    EXPECT_FALSE(fs::exists(At("t/a/e.com")) || fs::exists(At("t/b/e.com")));
    EXPECT_TRUE(fs::exists(At("t/clean.com")));
    EXPECT_EQ(fs::status(At("q")).permissions(), fs::perms::owner_all);
    // A name that is taken gets a suffix; each manifest names its original
    // by its full path.
    const std::string first = At("q/e.com"), second = At("q/e.com.1");
    const bool aFirst = Has(ReadFile(first + ".manifest"), "path " + At("t/a/e.com") + "\nvirus EICAR-Test-File\n");
    const std::string copyOfA = aFirst ? first : second, copyOfB = aFirst ? second : first;
    EXPECT_TRUE(Has(ReadFile(copyOfA + ".manifest"), "path " + At("t/a/e.com") + "\n"));
    EXPECT_TRUE(Has(ReadFile(copyOfB + ".manifest"), "path " + At("t/b/e.com") + "\n"));
    EXPECT_TRUE(Has(moved.err, "kormscan: t/a/e.com: moved to " + copyOfA + "\n")) << moved.err;
    EXPECT_EQ(ReadFile(copyOfA), Eicar());

    // Put back from anywhere.
    const Outcome restored = RunKormscan({"--restore", copyOfA}, "/");
    EXPECT_EQ(restored.status, 0) << restored.err;
    EXPECT_EQ(ReadFile(At("t/a/e.com")), Eicar());
    struct stat after;
    ASSERT_EQ(::stat(At("t/a/e.com").c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);  // the access time is the scan's own by then
    EXPECT_FALSE(fs::exists(copyOfA) || fs::exists(copyOfA + ".manifest"));

    // A file of that name there now is never replaced.
    WriteFile(At("t/b/e.com"), "a new file");
    const Outcome taken = RunKormscan({"--restore", copyOfB}, tree.root());
    EXPECT_EQ(taken.status, 5) << taken.err;
    EXPECT_TRUE(Has(taken.err, "a file of that name is there: not replaced")) << taken.err;
    EXPECT_EQ(ReadFile(At("t/b/e.com")), "a new file");
    EXPECT_TRUE(fs::exists(copyOfB));
    EXPECT_EQ(Scan({"--restore", At("t/clean.com")}).status, 5);
}

// --copy leaves the original; --remove needs its yes; nothing is done to a
// checksum file, through a link, after Ctrl-C or into a folder that is a
// link or someone else's.
TEST_F(Kormscan, QuarantineNeverActsOnWhatItCannotProve) {
    WriteFile(At("t/e.com"), Eicar());
    WriteFile(At("outside/target.com"), Eicar());
    fs::create_symlink(At("outside/target.com"), At("t/link.com"));

    // A pattern of the run that would leave out the quarantine folder does
    // not keep its copy from being scanned again.
    const Outcome copied = Scan({"--exclude", "/q/", "--copy", At("q"), "t/e.com"});
    EXPECT_EQ(copied.status, 1) << copied.err;
    EXPECT_TRUE(fs::exists(At("t/e.com")) && fs::exists(At("q/e.com")) && fs::exists(At("q/e.com.manifest")))
        << copied.err;

    const Outcome link = Scan({"--move", At("q"), "t/link.com"});
    EXPECT_EQ(link.status, 1) << link.out;
    EXPECT_TRUE(Has(link.err, "t/link.com: left where it is: a link, not the file that was scanned")) << link.err;
    EXPECT_TRUE(fs::exists(At("outside/target.com")) && fs::is_symlink(At("t/link.com")));

    fs::create_directories(At("elsewhere"));
    fs::create_symlink(At("elsewhere"), At("qlink"));
    const Outcome linked = Scan({"--move", At("qlink"), "t/e.com"});
    EXPECT_TRUE(Has(linked.err, "cannot be the quarantine folder: a link or no folder")) << linked.err;
    EXPECT_TRUE(fs::exists(At("t/e.com")) && fs::is_empty(At("elsewhere")));
    fs::create_directories(At("open"));
    ::chmod(At("open").c_str(), 0777);
    EXPECT_TRUE(Has(Scan({"--move", At("open"), "t/e.com"}).err, "not a folder of this user's own")) << At("open");
    EXPECT_TRUE(fs::exists(At("t/e.com")));

    WriteFile(At("c/SUMS.KRM"), Eicar());
    const Outcome sums = Scan({"--checksums", "SUMS.KRM", "--remove=yes", "c/SUMS.KRM"});
    EXPECT_TRUE(Has(sums.err, "c/SUMS.KRM: left where it is: a checksum file")) << sums.out << sums.err;
    EXPECT_TRUE(fs::exists(At("c/SUMS.KRM")));

    EXPECT_EQ(Scan({"--remove", "t/e.com"}).status, 6);
    EXPECT_EQ(Scan({"--move", At("q"), "--copy", At("q"), "t/e.com"}).status, 6);
    EXPECT_TRUE(fs::exists(At("t/e.com")));
    const Outcome removed = Scan({"--remove=yes", "t/e.com"});
    EXPECT_EQ(removed.status, 1);
    EXPECT_TRUE(Has(removed.err, "kormscan: t/e.com: removed\n")) << removed.err;
    EXPECT_FALSE(fs::exists(At("t/e.com")));
}

// A quarantine folder with no room left: the copy does not stay and the
// original is where it was.
TEST_F(Kormscan, QuarantineOnAFullDiskLeavesTheOriginal) {
    WriteFile(At("t/big.com"), Eicar() + std::string(256 * 1024, 'x'));
    fs::create_directories(At("q"));
    if (::mount("tmpfs", At("q").c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0) {
        GTEST_SKIP() << "this user may not mount a file system";
    }
    const Outcome full = Scan({"--move", At("q"), "t/big.com"});
    ::umount2(At("q").c_str(), MNT_DETACH);
    EXPECT_EQ(full.status, 1) << full.out;
    EXPECT_TRUE(Has(full.err, "t/big.com: left where it is: no space left in the quarantine folder")) << full.err;
    EXPECT_EQ(ReadFile(At("t/big.com")).size(), Eicar().size() + 256 * 1024);
}

}  // namespace
}  // namespace korm::demo::test
