// The demo engine's checksum files under attack and under load: links
// planted at their names, failed writes, concurrent batches, their own
// temporary files, and reads that must never wait.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <barrier>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "engine_module.h"
#include "test_files.h"

namespace korm::demo::test {
namespace {

constexpr char kSums[] = "SUMS.KRM";

uint32_t WriteFailureOf(uint32_t closed) { return closed >> 16; }

class ChecksumFiles : public EngineTest {
protected:
    // Sets up every named file of folder (written with its name as content).
    uint32_t SetUpFolder(const std::string& folder, const std::vector<std::string>& names,
                         const char* sums = kSums) {
        for (const std::string& name : names) WriteFile(folder + name, name);
        const uint32_t opened = OpenSums(folder, sums);
        EXPECT_TRUE(opened == KORMX_CHECKSUMS_NEW || opened == KORMX_CHECKSUMS_LOADED) << opened;
        for (const std::string& name : names) EXPECT_EQ(SetUpFile(folder + name), uint32_t{KORMX_SETUP_DONE});
        return CloseSums(folder, sums);
    }

    // Whether every named file compares clean against the folder's file.
    void ExpectRecorded(const std::string& folder, const std::vector<std::string>& names,
                        const char* sums = kSums) {
        ASSERT_EQ(OpenSums(folder, sums), uint32_t{KORMX_CHECKSUMS_LOADED}) << folder << sums;
        for (const std::string& name : names) EXPECT_EQ(Scan(folder + name), uint32_t{KORMX_SCAN_CLEAN}) << name;
        EXPECT_NE(ReadFile(folder + sums).find("end " + std::to_string(names.size()) + "\n"), std::string::npos);
        EXPECT_EQ(CloseSums(folder, sums), uint32_t{KORMX_CHECKSUMS_CLOSED});
    }
};

std::vector<std::string> Names(const char* stem, int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back(stem + std::to_string(i) + ".com");
    return names;
}

// --- links and leftovers ---------------------------------------------------

TEST_F(ChecksumFiles, ALinkAtATemporaryNameIsNeverWrittenThrough) {
    WriteFile(At("victim"), "precious");
    for (const std::string& planted : {std::string(kSums) + ".tmp", std::string(kSums) + ".lck"}) {
        ASSERT_EQ(::symlink(At("victim").c_str(), At(planted).c_str()), 0);
    }
    EXPECT_EQ(SetUpFolder(Dir(), {"a.com"}), uint32_t{KORMX_CHECKSUMS_CLOSED});
    EXPECT_EQ(ReadFile(At("victim")), "precious");
    EXPECT_FALSE(fs::is_symlink(At(kSums)));
    ExpectRecorded(Dir(), {"a.com"});
    // Nothing of the write is left beside it but the planted links.
    const auto entries = std::distance(fs::directory_iterator(tree.root()), fs::directory_iterator());
    EXPECT_EQ(entries, 5);  // victim, a.com, the checksum file and the two links
}

TEST_F(ChecksumFiles, AChecksumFileThatIsALinkIsDamagedAndLeftAlone) {
    WriteFile(At("victim"), "precious");
    ASSERT_EQ(::symlink(At("victim").c_str(), At(kSums).c_str()), 0);
    WriteFile(At("a.com"), "a");
    ASSERT_EQ(OpenSums(Dir(), kSums), uint32_t{KORMX_CHECKSUMS_DAMAGED});
    KORMX_SetupReport report;
    EXPECT_EQ(SetUpFile(At("a.com"), report), uint32_t{KORMX_SETUP_FAILED});
    EXPECT_EQ(report.reason, KORMX_REASON_DAMAGED);
    EXPECT_EQ(CloseSums(Dir(), kSums), uint32_t{KORMX_CHECKSUMS_CLOSED});
    EXPECT_TRUE(fs::is_symlink(At(kSums)));
    EXPECT_EQ(ReadFile(At("victim")), "precious");
}

// A request of a batch with the given options word.
uint32_t SetUpWith(const std::string& path, uint32_t options) {
    KORM_SetupFileBlock block = {};
    SetText(block.file.path, path);
    block.file.options = options;
    return Call(&block, KORM_REQ_SETUP_FILE);
}

uint32_t ScanWith(const std::string& path, uint32_t options, KORMX_ScanReport& report) {
    KORM_ScanFileBlock block = {};
    SetText(block.file.file.path, path);
    block.file.file.options = options;
    const uint32_t result = Call(&block, KORM_REQ_SCAN_FILE);
    std::memcpy(&report, &block.report, sizeof report);
    return result;
}

// The size field of name's record in the checksum file text.
std::string RecordedSize(const std::string& sums, const std::string& name) {
    const std::size_t end = sums.find(" " + name + "\n");
    if (end == std::string::npos) return "";
    const std::size_t start = sums.rfind('\n', end) + 1 + 64 + 1;
    return sums.substr(start, sums.find(' ', start) - start);
}

// Without the link option a link is recorded by where it points, never by
// its target's size and bytes: a setup never publishes what lies outside.
TEST_F(ChecksumFiles, ALinkIsRecordedByWhereItPointsUnlessLinksAreFollowed) {
    TempTree elsewhere;
    WriteFile(elsewhere / "secret", "private bytes");
    WriteFile(elsewhere / "other", "other bytes!!");
    WriteFile(At("a.com"), "a");
    const std::string target = (elsewhere / "secret").string();
    fs::create_symlink(target, tree / "l.com");
    ASSERT_EQ(OpenSums(Dir(), kSums), uint32_t{KORMX_CHECKSUMS_NEW});
    EXPECT_EQ(SetUpWith(At("a.com"), KORM_WALK_NO_LINKS), uint32_t{KORMX_SETUP_DONE});
    EXPECT_EQ(SetUpWith(At("l.com"), KORM_WALK_NO_LINKS), uint32_t{KORMX_SETUP_DONE});
    ASSERT_EQ(CloseSums(Dir(), kSums), uint32_t{KORMX_CHECKSUMS_CLOSED});
    EXPECT_EQ(RecordedSize(ReadFile(At(kSums)), "l.com"), std::to_string(target.size()));
    EXPECT_EQ(RecordedSize(ReadFile(At(kSums)), "a.com"), "1");

    ASSERT_EQ(OpenSums(Dir(), kSums), uint32_t{KORMX_CHECKSUMS_LOADED});
    KORMX_ScanReport report;
    EXPECT_EQ(ScanWith(At("l.com"), KORM_WALK_NO_LINKS, report), uint32_t{KORMX_SCAN_CLEAN});
    EXPECT_EQ(report.checksumState, KORMX_CHECK_MATCH);
    // Followed, the link is its target's bytes: not what was recorded.
    EXPECT_EQ(ScanWith(At("l.com"), 0, report), uint32_t{KORMX_SCAN_CHANGED});
    // Pointed elsewhere, it has changed, whatever the bytes there.
    fs::remove(tree / "l.com");
    fs::create_symlink(elsewhere / "other", tree / "l.com");
    EXPECT_EQ(ScanWith(At("l.com"), KORM_WALK_NO_LINKS, report), uint32_t{KORMX_SCAN_CHANGED});
    // With the link option the target's bytes are recorded, as they are read.
    EXPECT_EQ(SetUpWith(At("l.com"), 0), uint32_t{KORMX_SETUP_DONE});
    ASSERT_EQ(CloseSums(Dir(), kSums), uint32_t{KORMX_CHECKSUMS_CLOSED});
    EXPECT_EQ(RecordedSize(ReadFile(At(kSums)), "l.com"), "13");
}

// The records of a folder that others cannot read are not theirs to read.
TEST_F(ChecksumFiles, AChecksumFileIsNoWiderThanItsFolder) {
    const struct {
        mode_t folder;
        mode_t before;  // 0: a new checksum file
        mode_t after;
    } cases[] = {
        {0700, 0, 0600},
        {0755, 0, 0644},
        {0750, 0, 0640},
        {0750, 0666, 0640},
        {0755, 0600, 0600},
    };
    for (const auto& c : cases) {
        std::error_code ignored;
        fs::remove(At(kSums), ignored);
        if (c.before != 0) {
            ASSERT_EQ(SetUpFolder(Dir(), {"a.com"}), uint32_t{KORMX_CHECKSUMS_CLOSED});
            ASSERT_EQ(::chmod(At(kSums).c_str(), c.before), 0);
        }
        ASSERT_EQ(::chmod(tree.root().c_str(), c.folder), 0);
        EXPECT_EQ(SetUpFolder(Dir(), {"b.com"}), uint32_t{KORMX_CHECKSUMS_CLOSED});
        struct stat status;
        ASSERT_EQ(::stat(At(kSums).c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, c.after) << std::oct << c.folder << " " << c.before;
    }
    ::chmod(tree.root().c_str(), 0700);
}

TEST_F(ChecksumFiles, StaleTemporaryFilesNeitherBlockNorCount) {
    // What a setup killed in its write leaves behind.
    for (const char* stale : {".tmp", ".a1B2c3.tmp", ".lck"}) WriteFile(At(std::string(kSums) + stale), "half");
    EXPECT_EQ(SetUpFolder(Dir(), {"a.com"}), uint32_t{KORMX_CHECKSUMS_CLOSED});
    ExpectRecorded(Dir(), {"a.com"});
    ASSERT_EQ(OpenSums(Dir(), kSums), uint32_t{KORMX_CHECKSUMS_LOADED});
    for (const char* stale : {".tmp", ".a1B2c3.tmp", ".lck", ""}) {
        const std::string name = std::string(kSums) + stale;
        // Never a file to scan or set up while its checksum file is open.
        EXPECT_EQ(Kind(name), uint32_t{KORMX_KIND_OTHER}) << name;
        KORMX_ScanReport report;
        EXPECT_EQ(Scan(At(name), report), uint32_t{KORMX_SCAN_CLEAN}) << name;
        EXPECT_EQ(report.checksumState, KORMX_CHECK_SELF) << name;
    }
    EXPECT_EQ(CloseSums(Dir(), kSums), uint32_t{KORMX_CHECKSUMS_CLOSED});
}

TEST_F(ChecksumFiles, AChecksumNameWithAScannedExtensionIsNoFileOfItsOwn) {
    const char* const name = "SUMS.BIN";
    EXPECT_EQ(Kind(name), uint32_t{KORMX_KIND_SYSTEM});  // a plain .BIN file
    for (int round = 0; round < 2; ++round) {
        WriteFile(At("a.com"), "a");
        ASSERT_EQ(OpenSums(Dir(), name), round == 0 ? uint32_t{KORMX_CHECKSUMS_NEW} : uint32_t{KORMX_CHECKSUMS_LOADED});
        EXPECT_EQ(Kind(name), uint32_t{KORMX_KIND_OTHER});
        EXPECT_EQ(Kind(At(name)), uint32_t{KORMX_KIND_OTHER});
        EXPECT_EQ(SetUpFile(At("a.com")), uint32_t{KORMX_SETUP_DONE});
        EXPECT_EQ(CloseSums(Dir(), name), uint32_t{KORMX_CHECKSUMS_CLOSED});
    }
}

// --- failed writes ---------------------------------------------------------

TEST_F(ChecksumFiles, AReadOnlyOrFullDiskFailsTheCloseAndKeepsTheOldFile) {
    struct Case {
        const char* what;
        bool readOnly;
        uint32_t failure;
    };
    for (const Case& c : {Case{"read-only", true, KORMX_WRITE_DENIED}, Case{"full", false, KORMX_WRITE_NO_SPACE}}) {
        SmallFileSystem disk(tree / c.what, 64 * 1024);
        if (!disk.Mounted()) GTEST_SKIP() << "no mounts allowed here";
        const std::string folder = Dir(c.what);
        ASSERT_EQ(SetUpFolder(folder, {"a.com", "b.com"}), uint32_t{KORMX_CHECKSUMS_CLOSED});
        const std::string before = ReadFile(folder + kSums);
        WriteFile(folder + "a.com", "a, changed");
        if (c.readOnly) ASSERT_TRUE(disk.MakeReadOnly());
        else disk.Fill();

        ASSERT_EQ(OpenSums(folder, kSums), uint32_t{KORMX_CHECKSUMS_LOADED});
        ASSERT_EQ(SetUpFile(folder + "a.com"), uint32_t{KORMX_SETUP_DONE});
        const uint32_t closed = CloseSums(folder, kSums);
        EXPECT_EQ(closed & 0xFFFF, uint32_t{KORMX_CHECKSUMS_WRITE_FAILED}) << c.what;
        EXPECT_EQ(WriteFailureOf(closed), c.failure) << c.what;
        EXPECT_EQ(ReadFile(folder + kSums), before) << c.what;
        std::size_t temporaries = 0;
        for (const auto& entry : fs::directory_iterator(folder)) {
            temporaries += entry.path().extension() == ".tmp" ? 1 : 0;
        }
        EXPECT_EQ(temporaries, 0u) << c.what;
    }
}

TEST_F(ChecksumFiles, AFileDamagedWhileOpenIsNotOverwritten) {
    ASSERT_EQ(SetUpFolder(Dir(), {"a.com"}), uint32_t{KORMX_CHECKSUMS_CLOSED});
    ASSERT_EQ(OpenSums(Dir(), kSums), uint32_t{KORMX_CHECKSUMS_LOADED});
    ASSERT_EQ(SetUpFile(At("a.com")), uint32_t{KORMX_SETUP_DONE});
    WriteFile(At(kSums), "damaged by someone else\n");
    const uint32_t closed = CloseSums(Dir(), kSums);
    EXPECT_EQ(closed & 0xFFFF, uint32_t{KORMX_CHECKSUMS_WRITE_FAILED});
    EXPECT_EQ(WriteFailureOf(closed), uint32_t{KORMX_WRITE_DAMAGED});
    EXPECT_EQ(ReadFile(At(kSums)), "damaged by someone else\n");
}

// --- batches on many threads -------------------------------------------------

// Each thread is one batch: its own open checksum file comes first, and a
// batch that opened none still meets the folder's open ones, never clean
// unseen.
TEST_F(ChecksumFiles, EveryThreadSeesItsOwnOpenChecksumFileFirst) {
    constexpr int kBatches = 12;  // more than the engine's old table of four
    fs::create_directory(tree / "shared");
    const std::string shared = Dir("shared");
    const std::vector<std::string> names = Names("f", 40);
    for (const std::string& name : names) WriteFile(shared + name, name);
    WriteFile(shared + "OLD.KRM", "KORMW32X checksums 1\nend 0\n");  // records nothing

    std::barrier opened(kBatches);
    std::vector<uint32_t> closes(kBatches, 0);
    std::vector<int> wrongs(kBatches, 0);
    std::vector<std::thread> batches;
    for (int batch = 0; batch < kBatches; ++batch) {
        batches.emplace_back([&, batch] {
            const std::string sums = "S" + std::to_string(batch) + ".KRM";
            // Even batches set up the shared folder under a name of their
            // own; odd ones hold a file that records nothing, or none.
            const bool setup = batch % 2 == 0;
            const bool holdsOld = batch % 4 == 1;
            if (setup) OpenSums(shared, sums);
            if (holdsOld) OpenSums(shared, "OLD.KRM");
            opened.arrive_and_wait();
            for (const std::string& name : names) {
                if (setup && SetUpFile(shared + name) != KORMX_SETUP_DONE) ++wrongs[batch];
                KORMX_ScanReport report;
                const uint32_t result = Scan(shared + name, report);
                if (!setup && !holdsOld) {
                    // Another batch's file: set up there by now, or not yet.
                    const bool seen = (result == KORMX_SCAN_CLEAN && report.checksumState == KORMX_CHECK_MATCH) ||
                                      (result == KORMX_SCAN_NO_RECORD && report.checksumState == KORMX_CHECK_NO_RECORD);
                    if (!seen) ++wrongs[batch];
                    continue;
                }
                const uint32_t expected = holdsOld ? KORMX_SCAN_NO_RECORD : KORMX_SCAN_CLEAN;
                const uint8_t state = setup ? KORMX_CHECK_MATCH : KORMX_CHECK_NO_RECORD;
                if (result != expected || report.checksumState != state) ++wrongs[batch];
            }
            opened.arrive_and_wait();
            if (setup) closes[batch] = CloseSums(shared, sums);
            if (holdsOld) CloseSums(shared, "OLD.KRM");
        });
    }
    for (std::thread& batch : batches) batch.join();
    for (int batch = 0; batch < kBatches; ++batch) {
        EXPECT_EQ(wrongs[batch], 0) << batch;
        if (batch % 2 == 0) {
            EXPECT_EQ(closes[batch], uint32_t{KORMX_CHECKSUMS_CLOSED}) << batch;
            ExpectRecorded(shared, names, ("S" + std::to_string(batch) + ".KRM").c_str());
        }
    }
}

// A caller may open a folder's checksum file on one thread and scan, set
// up and close on others: each sees the same open file.
TEST_F(ChecksumFiles, AnOpenChecksumFileIsSeenFromEveryThread) {
    WriteFile(At("kept.com"), "kept");
    WriteFile(At("changed.com"), "before");
    ASSERT_EQ(OpenSums(Dir(), kSums), uint32_t{KORMX_CHECKSUMS_NEW});
    const auto onAnotherThread = [](auto request) {
        uint32_t result = 0;
        std::thread([&] { result = request(); }).join();
        return result;
    };
    EXPECT_EQ(onAnotherThread([&] { return SetUpFile(At("kept.com")); }), uint32_t{KORMX_SETUP_DONE});
    EXPECT_EQ(SetUpFile(At("changed.com")), uint32_t{KORMX_SETUP_DONE});
    EXPECT_EQ(onAnotherThread([&] { return CloseSums(Dir(), kSums); }), uint32_t{KORMX_CHECKSUMS_CLOSED});
    ExpectRecorded(Dir(), {"kept.com", "changed.com"}, kSums);

    WriteFile(At("changed.com"), "after");
    WriteFile(At("new.com"), "new");
    ASSERT_EQ(OpenSums(Dir(), kSums), uint32_t{KORMX_CHECKSUMS_LOADED});
    const struct {
        const char* file;
        uint32_t result;
        uint8_t state;
    } cases[] = {
        {"kept.com", KORMX_SCAN_CLEAN, KORMX_CHECK_MATCH},
        {"changed.com", KORMX_SCAN_CHANGED, KORMX_CHECK_CHANGED},
        {"new.com", KORMX_SCAN_NO_RECORD, KORMX_CHECK_NO_RECORD},
        {kSums, KORMX_SCAN_CLEAN, KORMX_CHECK_SELF},
    };
    for (const auto& c : cases) {
        KORMX_ScanReport report;
        EXPECT_EQ(onAnotherThread([&] { return Scan(At(c.file), report); }), c.result) << c.file;
        EXPECT_EQ(report.checksumState, c.state) << c.file;
    }
    EXPECT_EQ(onAnotherThread([&] { return uint32_t{Kind(At(kSums))}; }), uint32_t{KORMX_KIND_OTHER});
    EXPECT_EQ(CloseSums(Dir(), kSums), uint32_t{KORMX_CHECKSUMS_CLOSED});
    EXPECT_EQ(onAnotherThread([&] { return CloseSums(Dir(), kSums); }), uint32_t{KORMX_CHECKSUMS_NOT_OPEN});
}

TEST_F(ChecksumFiles, ARefusedOpenIsNeverClean) {
    std::vector<std::string> folders;
    for (int i = 0; i <= 64; ++i) {
        folders.push_back(Dir("d" + std::to_string(i)));
        fs::create_directory(folders.back());
    }
    WriteFile(folders[64] + "a.com", "a");
    for (int i = 0; i < 64; ++i) ASSERT_EQ(OpenSums(folders[i], kSums), uint32_t{KORMX_CHECKSUMS_NEW}) << i;
    EXPECT_EQ(OpenSums(folders[64], kSums), uint32_t{KORMX_CHECKSUMS_REFUSED});
    KORMX_ScanReport report;
    EXPECT_EQ(Scan(folders[64] + "a.com", report), uint32_t{KORMX_SCAN_CHECKSUMS_DAMAGED});
    EXPECT_EQ(report.checksumState, KORMX_CHECK_REFUSED);
    KORMX_SetupReport setup;
    EXPECT_EQ(SetUpFile(folders[64] + "a.com", setup), uint32_t{KORMX_SETUP_FAILED});
    EXPECT_EQ(setup.reason, KORMX_REASON_NOT_OPEN);
    // Nor on any other thread while the refused open lasts.
    uint32_t elsewhere = 0;
    std::thread([&] { elsewhere = Scan(folders[64] + "a.com"); }).join();
    EXPECT_EQ(elsewhere, uint32_t{KORMX_SCAN_CHECKSUMS_DAMAGED});
    EXPECT_EQ(CloseSums(folders[64], kSums), uint32_t{KORMX_CHECKSUMS_NOT_OPEN});
    EXPECT_EQ(Scan(folders[64] + "a.com"), uint32_t{KORMX_SCAN_CLEAN});
    for (int i = 0; i < 64; ++i) EXPECT_EQ(CloseSums(folders[i], kSums), uint32_t{KORMX_CHECKSUMS_CLOSED});
    // A name that cannot be a file name is refused the same way.
    EXPECT_EQ(OpenSums(folders[64], "a/b"), uint32_t{KORMX_CHECKSUMS_REFUSED});
    EXPECT_EQ(Scan(folders[64] + "a.com"), uint32_t{KORMX_SCAN_CHECKSUMS_DAMAGED});
    EXPECT_EQ(CloseSums(folders[64], "a/b"), uint32_t{KORMX_CHECKSUMS_NOT_OPEN});
}

// Two batches setting up one folder under one name: the file holds both.
TEST_F(ChecksumFiles, TwoWritersOfOneFileKeepEachOthersRecords) {
    const std::vector<std::string> first = Names("x", 30), second = Names("y", 30);
    std::barrier ready(2);
    auto batch = [&](const std::vector<std::string>& names) {
        for (const std::string& name : names) WriteFile(At(name), name);
        OpenSums(Dir(), kSums);
        ready.arrive_and_wait();
        for (const std::string& name : names) SetUpFile(At(name));
        ready.arrive_and_wait();
        CloseSums(Dir(), kSums);
    };
    std::thread one(batch, std::cref(first)), two(batch, std::cref(second));
    one.join();
    two.join();
    std::vector<std::string> all = first;
    all.insert(all.end(), second.begin(), second.end());
    ExpectRecorded(Dir(), all);
}

// --- reads that could wait -------------------------------------------------

TEST_F(ChecksumFiles, NothingButPlainFilesIsOpened) {
    ASSERT_EQ(::mkfifo(At("pipe.com").c_str(), 0600), 0);
    // Files of proc read from the kernel; /proc/kmsg waits for messages.
    for (const std::string& path : {At("pipe.com"), std::string("/proc/self/status"), std::string("/proc/kmsg"),
                                    std::string("/dev/zero"), std::string("/dev/null")}) {
        EXPECT_EQ(Scan(path), uint32_t{KORMX_SCAN_UNREADABLE}) << path;
    }
    // The kind of a path is looked up, never read, from anything else.
    EXPECT_EQ(Kind(At("pipe.com")), uint32_t{KORMX_KIND_COM});
    EXPECT_EQ(Kind("/dev/zero"), uint32_t{KORMX_KIND_OTHER});
}

// A bare name is judged by its name: what lies in the engine's current
// folder under that name does not count.
TEST_F(ChecksumFiles, ABareNamesKindIgnoresTheCurrentFolder) {
    const fs::path before = fs::current_path();
    fs::current_path(tree.root());
    WriteFile("disguised.txt", std::string("MZ\x90\0", 4));
    WriteFile("script", "#!/bin/sh\n");
    EXPECT_EQ(Kind("disguised.txt"), uint32_t{KORMX_KIND_OTHER});
    EXPECT_EQ(Kind("script"), uint32_t{KORMX_KIND_OTHER});
    EXPECT_EQ(Kind("./disguised.txt"), uint32_t{KORMX_KIND_EXE});
    EXPECT_EQ(Kind(At("script")), uint32_t{KORMX_KIND_SCRIPT});
    fs::current_path(before);
}

}  // namespace
}  // namespace korm::demo::test
