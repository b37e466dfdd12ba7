// The engine's cache of clean results, end to end: kormscan, the real
// library and the demo engine, the cache in the test's own folder.
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "kormscan_run.h"
#include "test_files.h"

namespace korm::demo::test {
namespace {

// Drives kormscan over temporary trees and judges its cache from outside: by the "cached N of M"
// line, the exit status, the JSON output and the bytes, modes and names left in the cache folder.
// The tests mostly run in the same order: write files, wait until their change times are old
// enough, scan once to fill the cache, alter one thing, scan again and compare the served count.
// The fixture gives each test its own tree, and clean.cache inside it is what carries state from
// one run to the next. The wait matters, because a file scanned too soon after a change is not
// kept and the expected counts would not be met.
constexpr uid_t kOtherUser = 65534;

// A change is kept only once its change time lies this far behind the
// read (the engine waits 100 ms for file systems that keep nanoseconds).
void LetChangesSettle() { std::this_thread::sleep_for(std::chrono::milliseconds(150)); }

// GoogleTest builds a new fixture for each test, so a test starts with a new tree and no cache in
// it. Within a test the runs share that tree, which makes the order of scans part of what is
// tested.
class ResultCache : public ::testing::Test {
protected:
    void SetUp() override {
        // Empty: the default folder, under XDG_CACHE_HOME; each run names its own.
        setenv("KORMW32X_CACHE", "", 1);
        // Keeps the default folder inside the temporary tree, so a run without --cache cannot
        // touch the real cache of whoever runs the tests.
        setenv("XDG_CACHE_HOME", (tree / "xdg").c_str(), 1);
    }
    // The environment belongs to the whole test process and outlives the fixture. "off" is left
    // behind so that a later run started from it does not use a cache unasked.
    void TearDown() override { setenv("KORMW32X_CACHE", "off", 1); }

    // Puts --cache and the test's own folder before the given arguments. Runs that need the
    // default folder or --no-cache call RunKormscan directly, since --cache together with
    // --no-cache ends with status 6.
    Outcome Scan(std::vector<std::string> args) {
        args.insert(args.begin(), {"--cache", Cache().string()});
        return RunKormscan(args, tree.root());
    }
    std::string At(const std::string& name) const { return (tree / name).string(); }
    fs::path Cache() const { return tree / "cache"; }
    fs::path CacheFile() const { return Cache() / "clean.cache"; }

    // Files of a tree, all clean but one.
    void MakeTree(const std::string& folder, int files) {
        // The number goes into the content as well as the name, so the files of one tree differ:
        // f0.com holds "clean 0", f1.com "clean 1". With the EICAR file a tree has files + 1
        // entries, of which files can be served.
        for (int at = 0; at < files; ++at) WriteFile(At(folder + "/f" + std::to_string(at) + ".com"), "clean " + std::to_string(at));
        WriteFile(At(folder + "/eicar.com"), Eicar());
        LetChangesSettle();
    }

    // The closing newline is part of the match: without it "cached 0 of 4" would also be found in
    // "cached 0 of 40".
    static std::string Cached(int served, int of) {
        return "cached " + std::to_string(served) + " of " + std::to_string(of) + "\n";
    }

    TempTree tree;
};

TEST_F(ResultCache, SecondScanServesCleanFilesAndNeverAFinding) {
    MakeTree("t", 5);
    const Outcome first = Scan({"t"});
    EXPECT_EQ(first.status, 1) << first.out << first.err;
    EXPECT_TRUE(Has(first.out, Cached(0, 6))) << first.out;
    struct stat status;
    ASSERT_EQ(stat(CacheFile().c_str(), &status), 0);
    // The mask drops the file type bits and keeps the permissions with the set-id and sticky bits,
    // so the cache must be readable and writable by its owner alone.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    ASSERT_EQ(stat(Cache().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);

    // The served count must not depend on the number of workers: 5 of 6 each time, with the
    // infected file scanned and reported anew.
    for (const char* jobs : {"1", "4"}) {
        const Outcome second = Scan({"-j", jobs, "t"});
        EXPECT_EQ(second.status, 1) << second.out;
        EXPECT_TRUE(Has(second.out, "t/eicar.com\tkind 1\tinfected\tEICAR-Test-File\n")) << second.out;
        EXPECT_TRUE(Has(second.out, "6 files: 1 infected, 5 clean\n")) << second.out;
        EXPECT_TRUE(Has(second.out, Cached(5, 6))) << second.out;
    }

    const Outcome json = Scan({"--json", "t"});
    EXPECT_TRUE(Has(json.out, "\"path\":\"t/f0.com\",\"kind\":1,\"result\":1,\"status\":\"clean\",\"cached\":true}"))
        << json.out;
    // The object closes right after the virus name, so a finding carries no "cached" field.
    EXPECT_TRUE(Has(json.out, "\"status\":\"infected\",\"virus\":\"EICAR-Test-File\"}")) << json.out;
    // This is the total for the run, a number, unlike the "cached":true of a single file.
    EXPECT_TRUE(Has(json.out, ",\"cached\":5,")) << json.out;

    const Outcome version = Scan({"-V"});
    EXPECT_TRUE(Has(version.out, "\ncache: " + CacheFile().string() + ", 5 clean results, 184 bytes")) << version.out;

    // Off, nothing is read or written: every file is read again.
    const std::string before = ReadFile(CacheFile());
    // A new clean file gives the run something it could have stored. If --no-cache still wrote,
    // the bytes compared below would differ.
    WriteFile(At("t/new.com"), "new");
    LetChangesSettle();
    const Outcome off = RunKormscan({"--no-cache", "t"}, tree.root());
    EXPECT_TRUE(Has(off.out, "7 files: 1 infected, 6 clean\n")) << off.out;
    EXPECT_FALSE(Has(off.out, "cached")) << off.out;
    EXPECT_EQ(ReadFile(CacheFile()), before);
    EXPECT_TRUE(Has(RunKormscan({"--no-cache", "-V"}, tree.root()).out, "\ncache: off\n"));
}

TEST_F(ResultCache, AChangeThatRestoresSizeAndModificationTimeIsScannedAgain) {
    // As long as the EICAR text, so the later overwrite leaves the size the same.
    const std::string clean(Eicar().size(), 'c');
    WriteFile(At("t/a.com"), clean);
    LetChangesSettle();
    ASSERT_TRUE(Has(Scan({"t"}).out, Cached(0, 1)));
    // The file must be served once before it is changed; otherwise a miss afterwards would prove
    // nothing.
    ASSERT_TRUE(Has(Scan({"t"}).out, Cached(1, 1)));

    struct stat before;
    ASSERT_EQ(stat(At("t/a.com").c_str(), &before), 0);
    WriteFile(At("t/a.com"), Eicar());
    // utimensat takes the access time first and the modification time second. Setting them moves
    // the change time to now, and that one cannot be set back by the call, so it is the trace that
    // remains.
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, At("t/a.com").c_str(), times, 0), 0);
    struct stat after;
    ASSERT_EQ(stat(At("t/a.com").c_str(), &after), 0);
    // The same inode shows that the file was rewritten in place, not replaced; a new inode could
    // give the change away by itself.
    ASSERT_EQ(after.st_ino, before.st_ino);
    ASSERT_EQ(after.st_size, before.st_size);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

    const Outcome changed = Scan({"t"});
    EXPECT_EQ(changed.status, 1) << changed.out;
    EXPECT_TRUE(Has(changed.out, "t/a.com\tkind 1\tinfected\tEICAR-Test-File\n")) << changed.out;
    EXPECT_TRUE(Has(changed.out, Cached(0, 1))) << changed.out;
}

// What --json says of each file's kind, by its name.
std::map<std::string, std::string> KindsOf(const std::string& json, const std::string& folder) {
    std::map<std::string, std::string> kinds;
    const std::string start = "\"path\":\"" + folder + "/";
    // Each match of the path prefix starts one file. From "path":"k/elf","kind":2, the name runs
    // to the next quote and the kind from after the 7 characters of "kind": to the comma, giving
    // elf = 2. Names must hold no quotes or escapes.
    for (std::size_t at = json.find(start); at != std::string::npos; at = json.find(start, at + 1)) {
        const std::size_t name = at + start.size(), quote = json.find('"', name);
        const std::size_t kind = json.find("\"kind\":", quote), comma = json.find(',', kind);
        kinds[json.substr(name, quote - name)] = json.substr(kind + 7, comma - kind - 7);
    }
    return kinds;
}

// The files of folder that were opened while it was watched.
class OpenWatch {
public:
    // Non-blocking, so that Opened can read until the queue is empty and then return instead of
    // waiting for further events.
    explicit OpenWatch(const std::string& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0) inotify_add_watch(fd_, folder.c_str(), IN_OPEN);
    }
    ~OpenWatch() {
        if (fd_ >= 0) close(fd_);
    }
    bool Watching() const { return fd_ >= 0; }
    // Reading takes the events off the queue, so a second call returns only what was opened since
    // the first.
    std::vector<std::string> Opened() const {
        std::vector<std::string> opened;
        // One read can bring many events of different lengths; the alignment lets the buffer be
        // read in place as inotify_event.
        alignas(inotify_event) char events[64 * 1024];
        ssize_t got = 0;
        while ((got = read(fd_, events, sizeof events)) > 0) {
            for (char* at = events; at < events + got;) {
                const auto* const event = reinterpret_cast<const inotify_event*>(at);
                // The folder's own opens (the walk reads it) carry no name.
                if (event->len > 0 && (event->mask & IN_ISDIR) == 0) opened.emplace_back(event->name);
                // len counts the name with its padding zeros, so the next event begins right after
                // it. For "elf" that is a header of 16 bytes and a len of 16, a step of 32.
                at += sizeof(inotify_event) + event->len;
            }
        }
        return opened;
    }

private:
    int fd_;
};

// A served file is not opened at all: the kind its first bytes told was
// kept with its clean result, whatever told it.
TEST_F(ResultCache, AServedFileKeepsTheKindItsFirstBytesToldAndIsNotOpened) {
    // The literal is split after \x7f because the E of ELF is a hex digit and would be taken into
    // the escape. Lengths are given where zero bytes occur, as a plain literal would end at the
    // first one. The 7 bytes and 9 zeros make 16, and the two bytes appended below tell the
    // program (2) from the module (1).
    const std::string elf = std::string("\x7f" "ELF\x02\x01\x01", 7) + std::string(9, '\0');
    // The rows differ in what decides the kind: the content, the mode or the name. The last three
    // hold the same "echo\n": execute bits make it 5, the ending .bat makes it 5, and with neither
    // it is 13.
    const struct {
        const char* name;
        std::string content;
        mode_t mode;
        const char* kind;
    } files[] = {
        {"program", "MZ a program", 0644, "2"},
        {"elf", elf + std::string("\x02\x00", 2) + "rest", 0644, "2"},
        {"module", elf + std::string("\x01\x00", 2) + "rest", 0644, "3"},
        {"document", std::string("\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1", 8) + "rest", 0644, "4"},
        {"script", "#!/bin/sh\necho\n", 0644, "5"},
        {"runnable", "echo\n", 0755, "5"},
        {"start.bat", "echo\n", 0644, "5"},
        {"text", "echo\n", 0644, "13"},
    };
    for (const auto& file : files) WriteFileWithMode(At("k/" + std::string(file.name)), file.content, file.mode);
    LetChangesSettle();

    const Outcome first = Scan({"--json", "k"});
    ASSERT_TRUE(Has(first.out, ",\"cached\":0,")) << first.out << first.err;
    // The watch starts only after the first scan, which had to open the files; from here on an
    // open can only come from the second.
    OpenWatch watch(At("k"));
    ASSERT_TRUE(watch.Watching());
    const Outcome second = Scan({"--json", "k"});
    EXPECT_TRUE(Has(second.out, ",\"cached\":8,")) << second.out << second.err;
    EXPECT_EQ(watch.Opened(), std::vector<std::string>{});
    const std::map<std::string, std::string> read = KindsOf(first.out, "k"), served = KindsOf(second.out, "k");
    for (const auto& file : files) {
        // A file absent from the output compares as "none", so the test fails with its name
        // instead of throwing from at().
        EXPECT_EQ(read.count(file.name) ? read.at(file.name) : "none", file.kind) << file.name;
        EXPECT_EQ(served.count(file.name) ? served.at(file.name) : "none", file.kind) << file.name;
    }
}

// A new first line, or execute bits, with size and modification time as
// they were: only the change time tells, and the file's kind is read anew.
TEST_F(ResultCache, AChangeOnlyTheChangeTimeTellsGivesTheFileItsNewKind) {
    WriteFile(At("k/a"), "xx plain");
    WriteFile(At("k/b"), "echo\n");
    LetChangesSettle();
    ASSERT_TRUE(Has(Scan({"k"}).out, Cached(0, 2)));
    // Both files must be served with kind 13 first, so that the new kinds below cannot be put down
    // to a cache that held nothing.
    const Outcome before = Scan({"--json", "k"});
    ASSERT_TRUE(Has(before.out, ",\"cached\":2,")) << before.out;
    EXPECT_EQ(KindsOf(before.out, "k"), (std::map<std::string, std::string>{{"a", "13"}, {"b", "13"}}));

    struct stat status;
    ASSERT_EQ(stat(At("k/a").c_str(), &status), 0);
    // Eight characters like "xx plain", so the size stays; only the first two bytes change, and
    // with them the kind, from 13 to 2.
    WriteFile(At("k/a"), "MZ plain");
    const struct timespec times[2] = {status.st_atim, status.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, At("k/a").c_str(), times, 0), 0);
    // chmod leaves content, size and modification time alone but moves the change time. The
    // execute bits turn kind 13 into 5.
    ASSERT_EQ(chmod(At("k/b").c_str(), 0755), 0);

    const Outcome after = Scan({"--json", "k"});
    EXPECT_TRUE(Has(after.out, ",\"cached\":0,")) << after.out;
    EXPECT_EQ(KindsOf(after.out, "k"), (std::map<std::string, std::string>{{"a", "2"}, {"b", "5"}}));
}

TEST_F(ResultCache, AnotherEngineKeyServesNothingFromBefore) {
    MakeTree("t", 3);
    WriteFile(At("one.sig"), "Demo.One=01020304\n");
    WriteFile(At("two.sig"), "Demo.One=01020304\nDemo.Two=05060708\n");
    LetChangesSettle();
    // Each run changes the signatures or a limit: nothing of the run before is served.
    const std::vector<std::vector<std::string>> runs = {
        {"t"},
        {"--signatures", "one.sig", "t"},
        {"--signatures", "two.sig", "t"},
        {"--signatures", "two.sig", "--max-filesize", "1M", "t"},
        {"--signatures", "two.sig", "--max-filesize", "2M", "t"},
        {"--signatures", "two.sig", "--max-filesize", "2M", "--max-recursion", "3", "t"},
    };
    for (const auto& run : runs) {
        const Outcome outcome = Scan(run);
        EXPECT_TRUE(Has(outcome.out, Cached(0, 4))) << run.size() << outcome.out << outcome.err;
    }
    // The same signatures again, changed in place and kept in size: nothing is served either.
    ASSERT_TRUE(Has(Scan({"--signatures", "one.sig", "t"}).out, Cached(3, 4)));
    // One digit differs and the name and length do not, so the key must depend on more than the
    // path and size of the signature file.
    WriteFile(At("one.sig"), "Demo.One=01020305\n");
    EXPECT_TRUE(Has(Scan({"--signatures", "one.sig", "t"}).out, Cached(0, 4)));
}

TEST_F(ResultCache, AFileThatHitALimitIsNeverCached) {
    WriteFile(At("s/big.com"), std::string(4096, 'x'));
    WriteFile(At("s/small.com"), "small");
    LetChangesSettle();
    for (int run = 0; run < 2; ++run) {
        // 4096 bytes exceed the 1K limit, so big.com is never read whole and not kept. The loop
        // counter doubles as the expected count: 0 of 2 in the first run, then 1 of 2 for
        // small.com alone.
        const Outcome outcome = Scan({"--max-filesize", "1K", "s"});
        EXPECT_TRUE(Has(outcome.out, "s/big.com\tkind 1\tnot scanned whole: size limit\n")) << outcome.out;
        EXPECT_TRUE(Has(outcome.out, Cached(run, 2))) << outcome.out;
    }
}

// A cache file that is not what this engine wrote whole is set aside and
// built anew; nothing of it is served.
TEST_F(ResultCache, ADamagedCacheIsSetAsideAndRebuilt) {
    MakeTree("t", 3);
    ASSERT_TRUE(Has(Scan({"t"}).out, Cached(0, 4)));
    const std::string good = ReadFile(CacheFile());
    // A valid copy outside the scanned folder, used as the target of the link case. It must come
    // through every case unchanged.
    WriteFile(At("elsewhere"), good);

    struct Case {
        // The lambdas capture nothing and so convert to plain function pointers; what they need
        // comes in as arguments, including the good bytes to start from.
        const char* name;
        void (*damage)(const fs::path& file, const std::string& good, const fs::path& elsewhere);
    };
    const Case cases[] = {
        {"truncated", [](const fs::path& file, const std::string& bytes, const fs::path&) {
             WriteFile(file, bytes.substr(0, bytes.size() - 1));
         }},
        {"garbage", [](const fs::path& file, const std::string& bytes, const fs::path&) {
             // The length stays right, so the size of the file cannot be what gives it away.
             WriteFile(file, std::string(bytes.size(), '\x5a'));
         }},
        {"one bit", [](const fs::path& file, const std::string& bytes, const fs::path&) {
             std::string flipped = bytes;
             flipped[40] ^= 1;
             WriteFile(file, flipped);
         }},
        {"world-writable", [](const fs::path& file, const std::string& bytes, const fs::path&) {
             // The content is good again here; the mode alone must be enough to have the file
             // refused.
             WriteFile(file, bytes);
             chmod(file.c_str(), 0666);
         }},
        {"link", [](const fs::path& file, const std::string&, const fs::path& elsewhere) {
             // The link leads to a valid cache, so it must be refused for being a link, not for
             // what it holds.
             fs::remove(file);
             fs::create_symlink(elsewhere, file);
         }},
        {"folder", [](const fs::path& file, const std::string&, const fs::path&) {
             fs::remove(file);
             fs::create_directory(file);
         }},
    };
    for (const Case& c : cases) {
        std::error_code ignored;
        // Clears what the case before set aside, or the check for it below could pass without this
        // case having produced anything. The error code keeps a failure from throwing.
        fs::remove_all(Cache() / "clean.cache.damaged", ignored);
        c.damage(CacheFile(), good, At("elsewhere"));
        const Outcome damaged = Scan({"t"});
        EXPECT_EQ(damaged.status, 1) << c.name << damaged.out << damaged.err;
        EXPECT_TRUE(Has(damaged.out, Cached(0, 4))) << c.name << damaged.out;
        // symlink_status looks at the entry itself. In the link case the link is what was moved
        // aside, and the new cache must be a regular file rather than another link.
        EXPECT_TRUE(fs::exists(fs::symlink_status(Cache() / "clean.cache.damaged"))) << c.name;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(CacheFile()))) << c.name;
        // Had the rebuild written through the link, this copy would have changed.
        EXPECT_EQ(ReadFile(At("elsewhere")), good) << c.name;
        // The damaged run already wrote the new cache, so the next one is served its three clean
        // files again. That also leaves a working cache for the next case.
        EXPECT_TRUE(Has(Scan({"t"}).out, Cached(3, 4))) << c.name;
    }
}

TEST_F(ResultCache, ACacheOfAnotherUserIsNeverUsedNorChanged) {
    MakeTree("t", 3);
    ASSERT_TRUE(Has(Scan({"t"}).out, Cached(0, 4)));
    const std::string good = ReadFile(CacheFile());

    // Giving a file away takes root's rights, and the chown back to 0 below makes it the caller's
    // own again, so this test has to run as root.
    ASSERT_EQ(chown(CacheFile().c_str(), kOtherUser, kOtherUser), 0);
    const Outcome foreignFile = Scan({"t"});
    EXPECT_EQ(foreignFile.status, 1) << foreignFile.out;
    // A cache that is not used prints no "cached" line at all, unlike an empty or rebuilt one,
    // which prints "cached 0 of 4".
    EXPECT_FALSE(Has(foreignFile.out, "cached")) << foreignFile.out;
    EXPECT_TRUE(Has(Scan({"-V"}).out, "\ncache: not used: the folder or the file belongs to another user"));
    EXPECT_EQ(ReadFile(CacheFile()), good);
    // Unlike a damaged file, another user's is not moved aside either.
    EXPECT_FALSE(fs::exists(Cache() / "clean.cache.damaged"));

    // Nor in a folder of another user's, or one that others may write to.
    ASSERT_EQ(chown(CacheFile().c_str(), 0, 0), 0);
    // The file is root's own and valid in both rounds; only the folder is at fault. The first
    // round changes its owner, the second gives it back and opens its mode to 0777.
    for (const bool otherOwner : {true, false}) {
        if (otherOwner) ASSERT_EQ(chown(Cache().c_str(), kOtherUser, kOtherUser), 0);
        else ASSERT_EQ(chown(Cache().c_str(), 0, 0) + chmod(Cache().c_str(), 0777), 0);
        const Outcome foreignFolder = Scan({"t"});
        EXPECT_FALSE(Has(foreignFolder.out, "cached")) << foreignFolder.out;
        EXPECT_EQ(ReadFile(CacheFile()), good);
    }
    ASSERT_EQ(chmod(Cache().c_str(), 0700), 0);
    // With owner and mode restored the old results are served at once, which shows that the
    // refused runs left them usable.
    EXPECT_TRUE(Has(Scan({"t"}).out, Cached(3, 4)));
}

TEST_F(ResultCache, TheDefaultFolderAndTheEnvironment) {
    MakeTree("t", 2);
    // XDG_CACHE_HOME/kormw32 unless told otherwise; its missing parts are made.
    ASSERT_TRUE(Has(RunKormscan({"t"}, tree.root()).out, Cached(0, 3)));
    EXPECT_TRUE(fs::is_regular_file(tree / "xdg/kormw32/clean.cache"));
    EXPECT_TRUE(Has(RunKormscan({"t"}, tree.root()).out, Cached(2, 3)));
    // Two of three files were served from the default folder just before, so the missing "cached"
    // line comes from this variable alone.
    setenv("KORMW32X_CACHE", "off", 1);
    EXPECT_FALSE(Has(RunKormscan({"t"}, tree.root()).out, "cached"));
    // A relative --cache is the folder kormscan was started in.
    EXPECT_TRUE(Has(RunKormscan({"--cache", "rel", "t"}, tree.root()).out, Cached(0, 3)));
    EXPECT_TRUE(fs::is_regular_file(tree / "rel/clean.cache"));
    EXPECT_EQ(RunKormscan({"--cache", "a", "--no-cache", "t"}, tree.root()).status, 6);
}

// Several processes, each with several batches, write one cache: each
// merges what the others wrote, and the file stays whole.
TEST_F(ResultCache, ProcessesWritingAtOnceMergeTheirResults) {
    constexpr int kProcesses = 4;
    for (int process = 0; process < kProcesses; ++process) MakeTree("p" + std::to_string(process), 40);
    std::vector<pid_t> children;
    std::vector<std::pair<int, int>> pipes;
    // All children are started before the first is finished, so that their writes can overlap.
    // Start is used because Scan returns only with a finished run's outcome; the --cache option
    // therefore has to be given here.
    for (int process = 0; process < kProcesses; ++process) {
        int out = -1, err = -1;
        const pid_t child = Start({"--cache", Cache().string(), "-j", "4", "p" + std::to_string(process)},
                                  tree.root(), out, err);
        ASSERT_GT(child, 0);
        children.push_back(child);
        pipes.emplace_back(out, err);
    }
    for (int process = 0; process < kProcesses; ++process) {
        const Outcome outcome = Finish(children[process], pipes[process].first, pipes[process].second);
        EXPECT_EQ(outcome.status, 1) << outcome.out << outcome.err;
    }
    EXPECT_FALSE(fs::exists(Cache() / "clean.cache.damaged"));
    std::vector<std::string> all = {"-j", "4"};
    for (int process = 0; process < kProcesses; ++process) all.push_back("p" + std::to_string(process));
    // Each tree has 40 clean files and one finding, so 160 of 164 must be served. The count is met
    // only if the results of all four processes are in the file.
    EXPECT_TRUE(Has(Scan(all).out, Cached(40 * kProcesses, 41 * kProcesses)));
    for (const auto& entry : fs::directory_iterator(Cache())) {
        // Nothing but the cache itself may remain, so a helper file left by a writer fails the
        // test.
        EXPECT_EQ(entry.path().filename(), "clean.cache") << "left behind: " << entry.path();
    }
}

// The workers of one scan share its cache: each writes what it found
// clean, merged with the others', and copies of a file are one record.
TEST_F(ResultCache, EveryWorkerOfAScanKeepsWhatItFoundClean) {
    for (int folder = 0; folder < 8; ++folder) MakeTree("w/d" + std::to_string(folder), 20);
    fs::create_directories(At("w/copies"));
    for (int copy = 0; copy < 4; ++copy) fs::copy_file(At("w/d0/f0.com"), At("w/copies/c" + std::to_string(copy)));
    // The copies are newer than the last wait inside MakeTree, so they need one of their own to be
    // kept.
    LetChangesSettle();
    const Outcome first = Scan({"-j", "8", "-r", "w"});
    EXPECT_EQ(first.status, 1) << first.out << first.err;
    // Eight folders of 21 files and four copies make 172. Without the eight findings 164 are
    // clean, the number a single worker must be served below.
    EXPECT_TRUE(Has(first.out, Cached(0, 172))) << first.out;
    EXPECT_FALSE(fs::exists(Cache() / "clean.cache.damaged"));
    EXPECT_TRUE(Has(Scan({"-j", "1", "-r", "w"}).out, Cached(164, 172)));
}

TEST_F(ResultCache, AFullDiskLeavesTheOldCacheWhole) {
    // Mounted over the cache folder before the first scan, so only the cache lives on the small
    // disk; the scanned trees stay outside it and can still be written once it is full.
    SmallFileSystem disk(Cache(), 64 * 1024);
    if (!disk.Mounted()) GTEST_SKIP() << "no mounts allowed here";
    // The mounted folder has to be closed to others, since a cache in a folder others may write to
    // is not used.
    ASSERT_EQ(chmod(Cache().c_str(), 0700), 0);
    MakeTree("small", 3);
    ASSERT_TRUE(Has(Scan({"small"}).out, Cached(0, 4)));
    const std::string before = ReadFile(CacheFile());
    // Filled only after the small tree's results are stored, so there is an old cache to lose when
    // the next write finds no room.
    disk.Fill();

    MakeTree("large", 200);
    const Outcome full = Scan({"large"});
    // The status is still 1 for the finding: failing to store results does not change the outcome
    // of the scan.
    EXPECT_EQ(full.status, 1) << full.out << full.err;
    EXPECT_EQ(ReadFile(CacheFile()), before);
    // Equal bytes are not the whole test; the old cache must also still be accepted and serve its
    // three files with the disk full.
    EXPECT_TRUE(Has(Scan({"small"}).out, Cached(3, 4)));
    for (const auto& entry : fs::directory_iterator(Cache())) {
        EXPECT_TRUE(entry.path().filename() == "clean.cache" || entry.path().filename() == "filler")
            << "left behind: " << entry.path();
    }
}

}  // namespace
}  // namespace korm::demo::test
