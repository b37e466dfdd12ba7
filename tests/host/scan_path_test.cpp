/*
 * Runs KORM_ScanPath over small directory trees and checks three things: the calls a fake engine
 * recorded, the progress messages a window received, and the verdict returned. For each directory
 * the expected calls are "use", an optional checksum "open", a "kind" and "scan" for the files, an
 * optional "close", then "forget". Resetting the engine drops its recorded calls and its prepared
 * answers but leaves the messages alone, so a test with several runs must prepare the file kind
 * again and clear the messages itself when it needs a fresh list.
 */
#include <unistd.h>

#include "bridge/progress.h"
#include "platform/host/host_testing.h"
#include "walk_fixture.h"

namespace korm::test {
namespace {


class ScanPathTest : public WalkTest {};

TEST_F(ScanPathTest, DirectoryWithOrWithoutSeparatorWalksTheSameText) {
    File("d/a.exe");
    for (const std::string& path : {Path("d"), Path("d") + "/"}) {
        engine_.Reset();
        engine_.SetResult(KORM_REQ_FILE_KIND, 1);
        const KORM_ScanRequest request = Scan(path, 0, "CHECK.CRC");
        // The other tests here pass 0 as the second argument; this value shows that the verdict
        // and the calls do not depend on it.
        EXPECT_EQ(KORM_ScanPath(&request, 0xDEADBEEF), 1);
        EXPECT_EQ(Events(), (Strings{"use", "open ~/d/", "kind ~/d/a.exe", "scan ~/d/a.exe", "close ~/d/",
                                     "forget"}))
            << path;
    }
    // One message from each of the two runs, both still in the list because only the engine was
    // reset.
    EXPECT_EQ(MessagePaths(), (Strings{"~/d/a.exe", "~/d/a.exe"}));
}

// The engine's changes of a folder: two, then an index that does not go on.
void KORM_API AnswerTwoChanges(uint32_t code, void* block, void* context) {
    // The hook is also called for other requests, whose blocks have a different layout, so the
    // code must be checked before the cast.
    if (code != KORM_REQ_CHECKSUM_CHANGE) return;
    auto& change = *static_cast<KORM_ChecksumChangeBlock*>(block);
    int& told = *static_cast<int*>(context);
    // The first two answers raise next and the third sets it to 0. The walk therefore asks three
    // times but reports two changes: what the third answer writes into the other fields must not
    // become a message.
    change.next = told < 2 ? change.next + 1 : 0;
    change.change = told == 0 ? KORM_CHANGE_REMOVED : KORM_CHANGE_RENAMED;
    std::snprintf(change.recorded, sizeof change.recorded, "%s", told == 0 ? "gone.exe" : "old.exe");
    std::snprintf(change.renamedTo, sizeof change.renamedTo, "%s", told == 0 ? "" : "new.exe");
    ++told;
}

// Only a walk of a directory that asks hears of its changes, after its
// file pass and before its checksum file closes; a file or a pattern is not
// a folder's whole, and a request without the bit hears nothing new.
TEST_F(ScanPathTest, AFolderTellsWhatChangedOnlyWhenAsked) {
    File("d/a.exe");
    struct Case {
        std::string path;
        uint32_t options;
        bool asks;
    };
    for (const Case& c : {Case{Path("d"), KORM_SCAN_REPORT_CHANGES, true}, Case{Path("d"), 0, false},
                          Case{Path("d/a.exe"), KORM_SCAN_REPORT_CHANGES, false},
                          Case{Path("d/*.exe"), KORM_SCAN_REPORT_CHANGES, false}}) {
        SCOPED_TRACE(c.path + " " + std::to_string(c.options));
        // The hook counts its answers here, so each case needs a counter that starts at 0.
        int told = 0;
        engine_.Reset();
        engine_.SetResult(KORM_REQ_FILE_KIND, 1);
        engine_.SetResult(KORM_REQ_CHECKSUM_CHANGE, 1);
        engine_.SetHook(&AnswerTwoChanges, &told);
        messages_.clear();
        const KORM_ScanRequest request = Scan(c.path, c.options, "CHECK.CRC");
        EXPECT_EQ(KORM_ScanPath(&request, 0), 1);
        if (!c.asks) {
            EXPECT_TRUE(Events("changes").empty());
            EXPECT_EQ(MessagePaths(), Strings{"~/d/a.exe"});
            continue;
        }
        // The third "changes" call is the one answered with next 0. It adds an event but no
        // message, which leaves three messages: one scan and two changes.
        EXPECT_EQ(Events(), (Strings{"use", "open ~/d/", "kind ~/d/a.exe", "scan ~/d/a.exe", "changes ~/d/",
                                     "changes ~/d/", "changes ~/d/", "close ~/d/", "forget"}));
        ASSERT_EQ(messages_.size(), 3u);
        EXPECT_EQ(messages_[1].wParam, uintptr_t{KORM_PROGRESS_CHECKSUM_CHANGE});
        EXPECT_EQ(messages_[1].change.change, KORM_CHANGE_REMOVED);
        EXPECT_EQ(Relative(messages_[1].change.path), "~/d/gone.exe");
        // An empty new name has to stay empty and not turn into the folder's path, while the
        // rename below gets the folder put in front of both names.
        EXPECT_STREQ(messages_[1].change.renamedTo, "");
        EXPECT_EQ(messages_[2].change.change, KORM_CHANGE_RENAMED);
        EXPECT_EQ(Relative(messages_[2].change.path), "~/d/old.exe");
        EXPECT_EQ(Relative(messages_[2].change.renamedTo), "~/d/new.exe");
    }
}

TEST_F(ScanPathTest, FilePathScansExactlyThatFileWithoutDescent) {
    File("d/a.exe");
    File("d/b.exe");
    File("d/sub/c.exe");
    const KORM_ScanRequest request = Scan(Path("d/a.exe"), KORM_SCAN_RECURSE, "CHECK.CRC");
    EXPECT_EQ(KORM_ScanPath(&request, 0), 1);
    EXPECT_EQ(Events(),
              (Strings{"use", "open ~/d/", "kind ~/d/a.exe", "scan ~/d/a.exe", "close ~/d/", "forget"}));
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].wParam, uintptr_t{KORM_PROGRESS_SCAN});
}

TEST_F(ScanPathTest, PatternScansEveryMatchHiddenIncludedAndStaysFlat) {
    File("d/a.exe");
    File("d/.hidden.exe");
    File("d/b.txt");
    File("d/plain.exe/x.exe");
    File("d/.secret.exe/y.exe");  // a hidden folder the pattern matches
    const KORM_ScanRequest request = Scan(Path("d/*.exe"), KORM_SCAN_RECURSE);
    EXPECT_EQ(KORM_ScanPath(&request, 0), 1);
    // Sorted because the file system returns entries in no fixed order. Folders whose own names
    // match the pattern are neither scanned as files nor entered, and the single "use" below
    // confirms that no second directory was walked.
    EXPECT_EQ(Sorted(Events("scan")), (Strings{"scan ~/d/.hidden.exe", "scan ~/d/a.exe"}));
    EXPECT_EQ(Events("use").size(), 1u);
}

// A name whose second character is ':' is an ordinary name on the host:
// there are no drives to keep.
TEST_F(ScanPathTest, BareNameInTheCurrentDirectoryKeepsItsBareName) {
    for (const std::string name : {"a.exe", "a:b.exe"}) {
        SCOPED_TRACE(name);
        engine_.Reset();
        engine_.SetResult(KORM_REQ_FILE_KIND, 1);
        messages_.clear();
        File("d/" + name);
        const InDirectory inside(Path("d"));
        const KORM_ScanRequest request = Scan(name, 0, "CHECK.CRC");
        EXPECT_EQ(KORM_ScanPath(&request, 0), 1);
        // A bare name has an empty directory part, so "open" and "close" are followed by nothing
        // and the file keeps its name without "./" in front.
        EXPECT_EQ(Events(), (Strings{"use", "open ", "kind " + name, "scan " + name, "close ", "forget"}));
        EXPECT_EQ(MessagePaths(), Strings{name});
    }
}

TEST_F(ScanPathTest, EmptyPathWalksTheCurrentDirectory) {
    File("d/a.exe");
    File("d/s/b.exe");
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir(Path("d").c_str()), 0);
    const KORM_ScanRequest request = Scan("", KORM_SCAN_RECURSE, "CHECK.CRC");
    const uint16_t verdict = KORM_ScanPath(&request, 0);
    // The working directory belongs to the whole process, so it is put back before the results are
    // checked; the verdict waits in a local until then.
    ASSERT_EQ(::chdir(previous), 0);
    EXPECT_EQ(verdict, 1);
    // Not sorted: a parent opens its checksum file before its subdirectory does, and there is only
    // one subdirectory.
    EXPECT_EQ(Events("open"), (Strings{"open ", "open s/"}));
    EXPECT_EQ(Sorted(Events("scan")), (Strings{"scan a.exe", "scan s/b.exe"}));
}

// A path that names nothing was not scanned: never clean.
TEST_F(ScanPathTest, MissingPathOpensItsChecksumFileAndScansNothing) {
    const KORM_ScanRequest request = Scan(Path("missing"), KORM_SCAN_RECURSE, "CHECK.CRC");
    EXPECT_EQ(KORM_ScanPath(&request, 0), KORM_VERDICT_NOT_SCANNED);
    // The path is taken for a directory and gets a separator, and the open is still paired with a
    // close although no file was found.
    EXPECT_EQ(Events(), (Strings{"use", "open ~/missing/", "close ~/missing/", "forget"}));
    EXPECT_TRUE(messages_.empty());
}

TEST_F(ScanPathTest, WithoutChecksumNameNoChecksumFileIsTouched) {
    File("d/a.exe");
    File("d/s/b.exe");
    const KORM_ScanRequest request = Scan(Path("d"), KORM_SCAN_RECURSE);
    EXPECT_EQ(KORM_ScanPath(&request, 0), 1);
    EXPECT_TRUE(Events("open").empty());
    EXPECT_TRUE(Events("close").empty());
    EXPECT_EQ(Events("scan").size(), 2u);
}

// Hidden directories are entered both when the walk comes across them and when the request names
// one as its start.
TEST_F(ScanPathTest, HiddenDirectoriesAreWalkedNamedOrFound) {
    File("d/.hidden/a.exe");
    File("d/.hidden/deeper/b.exe");
    const KORM_ScanRequest tree = Scan(Path("d"), KORM_SCAN_RECURSE);
    KORM_ScanPath(&tree, 0);
    EXPECT_EQ(Sorted(Events("scan")), (Strings{"scan ~/d/.hidden/a.exe", "scan ~/d/.hidden/deeper/b.exe"}));

    engine_.Reset();
    engine_.SetResult(KORM_REQ_FILE_KIND, 1);
    const KORM_ScanRequest named = Scan(Path("d/.hidden"), KORM_SCAN_RECURSE, "CHECK.CRC");
    KORM_ScanPath(&named, 0);
    EXPECT_EQ(Events("open"), (Strings{"open ~/d/.hidden/", "open ~/d/.hidden/deeper/"}));
    EXPECT_EQ(Sorted(Events("scan")), (Strings{"scan ~/d/.hidden/a.exe", "scan ~/d/.hidden/deeper/b.exe"}));
}

TEST_F(ScanPathTest, DescentOnlyWithItsBitAndNeverIntoDotEntries) {
    File("d/a.exe");
    File("d/s/b.exe");
    // Another option bit is set here to show that only the recurse bit starts a descent.
    const KORM_ScanRequest flat = Scan(Path("d"), KORM_SCAN_ALL_KINDS);
    KORM_ScanPath(&flat, 0);
    EXPECT_EQ(Events("scan"), Strings{"scan ~/d/a.exe"});
    EXPECT_EQ(Events("use").size(), 1u);

    engine_.Reset();
    engine_.SetResult(KORM_REQ_FILE_KIND, 1);
    const KORM_ScanRequest leaf = Scan(Path("d/s"), KORM_SCAN_RECURSE);
    KORM_ScanPath(&leaf, 0);
    // Reading d/s also yields "." and "..". Entering either would add a second "use", so the exact
    // list proves that both are skipped.
    EXPECT_EQ(Events(), (Strings{"use", "kind ~/d/s/b.exe", "scan ~/d/s/b.exe", "forget"}));
}

TEST_F(ScanPathTest, EngineSegmentsAndChecksumFilesNestPerDirectory) {
    File("d/a.exe");
    File("d/s1/b.exe");
    File("d/s2/c.exe");
    const KORM_ScanRequest request = Scan(Path("d"), KORM_SCAN_RECURSE, "CHECK.CRC");
    KORM_ScanPath(&request, 0);
    Strings shape;
    for (const std::string& event : Events()) {
        if (event.rfind("kind", 0) != 0 && event.rfind("scan", 0) != 0) shape.push_back(event);
    }
    // The parent's checksum file is closed before any subdirectory is walked.
    ASSERT_EQ(shape.size(), 12u);
    EXPECT_EQ(Strings(shape.begin(), shape.begin() + 3), (Strings{"use", "open ~/d/", "close ~/d/"}));
    EXPECT_EQ(shape.back(), "forget");
    for (int child = 0; child < 2; ++child) {
        // Children start after the parent's first three events, at index 3 and index 7. Their
        // order is up to the file system, so the name is read from the "open" event, with
        // substr(5) cutting off "open ".
        const auto first = shape.begin() + 3 + 4 * child;
        const std::string dir = first[1].substr(5);
        EXPECT_TRUE(dir == "~/d/s1/" || dir == "~/d/s2/") << dir;
        EXPECT_EQ(Strings(first, first + 4), (Strings{"use", "open " + dir, "close " + dir, "forget"}));
    }
}

TEST_F(ScanPathTest, CountersCountWithinOneDirectory) {
    File("d/w.exe");
    File("d/x.exe");
    File("d/y.exe");
    File("d/z.exe");
    File("d/s/q.exe");
    engine_.SetNameResult(KORM_REQ_SCAN_FILE, "w.exe", 2);
    engine_.SetNameResult(KORM_REQ_SCAN_FILE, "x.exe", 5);
    engine_.SetNameResult(KORM_REQ_SCAN_FILE, "y.exe", 3);
    engine_.SetNameResult(KORM_REQ_SCAN_FILE, "z.exe", 1);
    engine_.SetNameResult(KORM_REQ_SCAN_FILE, "q.exe", 5);
    const KORM_ScanRequest request = Scan(Path("d"), KORM_SCAN_RECURSE);
    // The files answer 2, 5, 3, 1 and, in the subdirectory, 5. The verdict is 2, so it is not
    // simply the largest number.
    EXPECT_EQ(KORM_ScanPath(&request, 0), 2);
    ASSERT_EQ(messages_.size(), 5u);
    uint32_t count2to4 = 0;
    uint32_t count5 = 0;
    for (const Message& message : messages_) {
        const KORM_ScanFileRecord& file = message.scan.file;
        if (std::string(file.file.path).find("/s/") != std::string::npos) {
            // A subdirectory counts from 0, whatever its parent counted.
            EXPECT_EQ(+file.count2to4, 0u);
            EXPECT_EQ(+file.count5, 1u);
            continue;
        }
        const uint16_t result = message.scan.result;
        // Recounted in the order the messages came, since the order of the files is not fixed. The
        // current file is added before the comparison because its record already includes its own
        // result: w.exe and y.exe raise the first count to 2, x.exe the second to 1.
        count2to4 += result >= 2 && result <= 4;
        count5 += result == 5;
        EXPECT_EQ(+file.count2to4, count2to4) << file.file.path;
        EXPECT_EQ(+file.count5, count5) << file.file.path;
    }
    EXPECT_EQ(count2to4, 2u);
    EXPECT_EQ(count5, 1u);
}

TEST_F(ScanPathTest, UnrankedResultsAreReportedAndCountNothing) {
    const struct {
        const char* name;
        uint32_t result;
    } files[] = {{"a.exe", 0}, {"b.exe", 9}, {"c.exe", 0x10006}, {"d.exe", 7}};
    for (const auto& f : files) {
        File(std::string("d/") + f.name);
        engine_.SetNameResult(KORM_REQ_SCAN_FILE, f.name, f.result);
    }
    const KORM_ScanRequest request = Scan(Path("d"));
    EXPECT_EQ(KORM_ScanPath(&request, 0), 6);  // 7 counts as 6, 0x10006 is 6 in 16 bits
    ASSERT_EQ(messages_.size(), 4u);
    for (const Message& message : messages_) {
        EXPECT_EQ(+message.scan.file.count2to4, 0u);
        EXPECT_EQ(+message.scan.file.count5, 0u);
    }
}

TEST_F(ScanPathTest, SubdirectoryVerdictsFoldByRank) {
    const struct {
        uint32_t parent;
        uint32_t child;
        uint16_t verdict;
    } cases[] = {{3, 2, 2}, {6, 2, 6}, {2, 1, 2}, {1, 5, 5}, {5, 8, 6}, {4, 3, 3}};
    File("d/a.exe");
    File("d/s/b.exe");
    for (const auto& c : cases) {
        engine_.Reset();
        engine_.SetResult(KORM_REQ_FILE_KIND, 1);
        engine_.SetNameResult(KORM_REQ_SCAN_FILE, "a.exe", c.parent);
        engine_.SetNameResult(KORM_REQ_SCAN_FILE, "b.exe", c.child);
        const KORM_ScanRequest request = Scan(Path("d"), KORM_SCAN_RECURSE);
        EXPECT_EQ(KORM_ScanPath(&request, 0), c.verdict) << c.parent << " " << c.child;
    }
}

TEST_F(ScanPathTest, KindThirteenIsPassedOverUnlessAllKinds) {
    File("d/a.txt");
    File("d/b.exe");
    engine_.SetNameResult(KORM_REQ_FILE_KIND, ".txt", 13);
    const KORM_ScanRequest some = Scan(Path("d"), 0, "", "EXE COM");
    KORM_ScanPath(&some, 0);
    // The engine is asked about both files; kind 13 only stops the scan that would follow.
    EXPECT_EQ(Sorted(Events("kind")), (Strings{"kind ~/d/a.txt", "kind ~/d/b.exe"}));
    EXPECT_EQ(Events("scan"), Strings{"scan ~/d/b.exe"});
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(+messages_[0].scan.file.file.kind, 1);
    // The request's kind text goes with every file.
    const FakeCall* kind = engine_.Call(1);
    ASSERT_NE(kind, nullptr);
    // The kind text lies directly behind the path field, KORM_PATH_SIZE bytes into the block.
    EXPECT_STREQ(reinterpret_cast<const char*>(kind->bytes) + KORM_PATH_SIZE, "EXE COM");

    // Only the messages are cleared. The engine keeps its answer of 13 for .txt, which the second
    // run depends on.
    messages_.clear();
    const KORM_ScanRequest all = Scan(Path("d"), KORM_SCAN_ALL_KINDS);
    KORM_ScanPath(&all, 0);
    ASSERT_EQ(messages_.size(), 2u);
    for (const Message& message : messages_) {
        const bool text = std::string(message.scan.file.file.path).ends_with(".txt");
        EXPECT_EQ(+message.scan.file.file.kind, text ? 13 : 1);
        EXPECT_EQ(+message.scan.file.file.options, uint32_t{KORM_SCAN_ALL_KINDS});
    }
}

TEST_F(ScanPathTest, RecordCarriesTheEntryAndTheLongPath) {
    File("d/A Long File Name.document", "12345");
    fs::last_write_time(Path("d/A Long File Name.document"),
                        fs::file_time_type::clock::now() - std::chrono::hours(1));
    platform::host::SetShortPathConverter(
        [](const char* longPath, char* shortPath, uint32_t size) -> uint32_t {
            const std::string converted = std::string(longPath) + "~1";
            // When the buffer is too small the result is the size needed, with the terminating
            // zero; on success it is the length without it.
            if (converted.size() >= size) return static_cast<uint32_t>(converted.size() + 1);
            std::memcpy(shortPath, converted.c_str(), converted.size() + 1);
            return static_cast<uint32_t>(converted.size());
        });
    const KORM_ScanRequest request = Scan(Path("d"), 0x12345678 & ~uint32_t{KORM_SCAN_RECURSE});
    KORM_ScanPath(&request, 0);
    // The converter is global, so it is removed before any assertion can end the test and leave it
    // set for later ones.
    platform::host::SetShortPathConverter(nullptr);
    // The engine is given the converted path, while the message below carries the long one.
    EXPECT_EQ(Events("scan"), Strings{"scan ~/d/A Long File Name.document~1"});
    ASSERT_EQ(messages_.size(), 1u);
    const KORM_FileRecord& file = messages_[0].scan.file.file;
    EXPECT_EQ(Relative(file.path), "~/d/A Long File Name.document");
    EXPECT_EQ(+file.size, 5u);
    // The option bits come back in the record unchanged, whatever else they hold.
    EXPECT_EQ(+file.options, 0x12345678u & ~uint32_t{KORM_SCAN_RECURSE});
    EXPECT_NE(+file.date, 0);
    // 0x10 is the directory bit among DOS attributes.
    EXPECT_EQ(+file.attributes & 0x10, 0);
}

TEST_F(ScanPathTest, NoWindowOrNoMessageNumberStillScansEveryFile) {
    File("d/a.exe");
    File("d/b.exe");
    KORM_ScanRequest request = Scan(Path("d"));
    request.window = 0;
    EXPECT_EQ(KORM_ScanPath(&request, 0), 1);
    EXPECT_EQ(Events("scan").size(), 2u);

    engine_.Reset();
    engine_.SetResult(KORM_REQ_FILE_KIND, 1);
    bridge::StoreProgressMessageNumber(0);
    request.window = window_;
    KORM_ScanPath(&request, 0);
    EXPECT_EQ(Events("scan").size(), 2u);
    // Covers both runs, since the messages were not cleared between them.
    EXPECT_TRUE(messages_.empty());
}

}  // namespace
}  // namespace korm::test
