/*
 * Runs the walkers' search loop, FindFirstEntry and then FindNextEntry while they return
 * kEntryFound, over real temporary folders and checks the names, attributes, sizes and stamps it
 * delivers. A DirEntry holds both the current entry and its open search, so the later tests follow
 * who closes that search: the loop's end, a new FindFirstEntry, CloseEntrySearch or the record's
 * destruction. The fixture compares the number of open searches before and after each test, which
 * turns a forgotten close into a failure.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <map>
#include <string>
#include <vector>

#include "platform/host/host_testing.h"
#include "temp_tree.h"
#include "unprivileged.h"
#include "walker/dir_entry.h"

namespace korm::walker {
namespace {

using Names = std::vector<std::string>;
using platform::host::OpenSearchCount;

// Every test must leave as many platform searches open as it found.
class DirSearchTest : public ::testing::Test {
protected:
    // The count is compared with this starting value rather than with zero, so a search left open
    // by an earlier test is not blamed on this one.
    void SetUp() override { openBefore_ = OpenSearchCount(); }
    // Runs after the test body has returned, when its local records are already destroyed and have
    // closed what they held.
    void TearDown() override { EXPECT_EQ(OpenSearchCount(), openBefore_); }

    // Runs the walkers' loop to its end and returns the names, sorted.
    static Names Search(const std::string& pattern, int mask) {
        // No close is needed here: the call that returns something other than kEntryFound has
        // already closed the search, which the check after the loop confirms.
        DirEntry entry;
        Names names;
        for (int result = FindFirstEntry(pattern.c_str(), entry, mask); result == kEntryFound;
             result = FindNextEntry(entry)) {
            names.emplace_back(entry.name());
        }
        EXPECT_FALSE(entry.SearchOpen()) << pattern;
        // The file system lists names in an order of its own. Sorting is by byte, so expected
        // lists put "." first and capitals before small letters.
        std::sort(names.begin(), names.end());
        return names;
    }

    // The entry of one name, delivered by the folder's search under 0x37.
    static bool Find(const std::string& folder, const std::string& name, DirEntry& entry) {
        // The star is appended directly, so the folder must end with a separator.
        for (int result = FindFirstEntry((folder + "*").c_str(), entry, kMaskFiles);
             result == kEntryFound; result = FindNextEntry(entry)) {
            if (name == entry.name()) {
                // Leaving the loop early keeps the search open, so it is closed here. The callers
                // read the entry's fields afterwards, which means closing must leave them as they
                // were.
                CloseEntrySearch(entry);
                return true;
            }
        }
        // The loop ran to its end, so there is no search left to close.
        return false;
    }

    int openBefore_ = 0;
    // A fixture object is built for each test, so each one starts with an empty tree of its own.
    testing::TempTree tree_;
};

// A folder with one entry of every kind the masks tell apart.
class DirSearchMaskTest : public DirSearchTest {
protected:
    // The base must run too, or openBefore_ would stay 0 instead of the real count.
    void SetUp() override {
        DirSearchTest::SetUp();
        tree_.MakeFile("plain.txt", "text");
        tree_.MakeFile(".hidden");
        tree_.MakeFile("sys.bin");
        tree_.MakeFile("ro");
        // Without write permission for anyone, the file is expected to show the read-only bit.
        tree_.SetMode("ro", 0444);
        tree_.MakeDir("sub");
        tree_.MakeDir(".hdir");
        tree_.MakeDir("sysdir");
        // Hidden comes from a leading dot in the name, but system has to be stored as a DOS
        // attribute. Where that cannot be done, the fatal failure keeps the test body from
        // running.
        ASSERT_TRUE(tree_.SetDosAttrib("sys.bin", "0x4"));
        ASSERT_TRUE(tree_.SetDosAttrib("sysdir", "0x4"));
    }
};

TEST_F(DirSearchMaskTest, MasksSelectTheirEntries) {
    const Names every = {".", "..", ".hdir", ".hidden", "plain.txt", "ro", "sub", "sys.bin", "sysdir"};
    // 0x27 has no directory bit, so ".", ".." and "sub" drop out, while ".hdir" and "sysdir" stay
    // through their hidden and system bits.
    EXPECT_EQ(Search(tree_.Dir() + "*.*", kMaskPathTest),
              (Names{".hdir", ".hidden", "plain.txt", "ro", "sys.bin", "sysdir"}));
    EXPECT_EQ(Search(tree_.Dir() + "*.*", kMaskFiles), every);
    EXPECT_EQ(Search(tree_.Dir() + "*.*", kMaskSubdirs), every);
    EXPECT_EQ(Search(tree_.Dir() + "*", kMaskFiles), every);
}

TEST_F(DirSearchMaskTest, AttributesOfEachKind) {
    // The dot entries carry no hidden bit although their names begin with a dot. Comparing whole
    // maps also catches a name that is missing or not expected.
    const std::map<std::string, uint32_t> expected = {
        {".", kAttrDirectory},
        {"..", kAttrDirectory},
        {".hdir", kAttrDirectory | kAttrHidden},
        {".hidden", kAttrArchive | kAttrHidden},
        {"plain.txt", kAttrArchive},
        {"ro", kAttrArchive | kAttrReadOnly},
        {"sub", kAttrDirectory},
        {"sys.bin", kAttrArchive | kAttrSystem},
        {"sysdir", kAttrDirectory | kAttrSystem},
    };
    DirEntry entry;
    std::map<std::string, uint32_t> seen;
    for (int result = FindFirstEntry((tree_.Dir() + "*.*").c_str(), entry, kMaskFiles);
         result == kEntryFound; result = FindNextEntry(entry)) {
        seen[entry.name()] = entry.attributes();
        EXPECT_EQ(entry.IsDotEntry(), entry.name() == std::string(".") || entry.name() == std::string(".."));
        EXPECT_EQ(entry.IsDirectory(), (entry.attributes() & kAttrDirectory) != 0);
    }
    EXPECT_EQ(seen, expected);
}

TEST_F(DirSearchTest, PlainSubdirectoriesAloneGiveNothingUnderPathTest) {
    tree_.MakeDir("one");
    tree_.MakeDir("two");
    DirEntry entry;
    // The folder is not empty: ".", "..", "one" and "two" are all passed over inside this one
    // call, because a plain directory shares no bit with 0x27.
    EXPECT_EQ(FindFirstEntry((tree_.Dir() + "*.*").c_str(), entry, kMaskPathTest), kNoEntry);
    EXPECT_FALSE(entry.SearchOpen());
}

TEST_F(DirSearchTest, NothingDeliveredGivesMinusOne) {
    tree_.MakeFile("file.txt");
    tree_.MakeDir("sub");
    // A pattern that ends in a separator has an empty last part, which matches no name; it does
    // not stand for the folder or for all it holds. The 300 letters exceed the 255 a Linux name
    // may have, so nothing can match them.
    const struct {
        const char* what;
        std::string pattern;
    } cases[] = {
        {"no match", tree_.Dir() + "*.exe"},
        {"missing folder", tree_.Dir("missing") + "*.*"},
        {"missing literal", tree_.Dir() + "missing.txt"},
        {"trailing separator", tree_.Dir()},
        {"trailing separator after a folder", tree_.Dir("sub")},
        {"a file as the folder", tree_.Path("file.txt") + "/*.*"},
        {"empty pattern", ""},
        {"last part longer than any name", tree_.Dir() + std::string(300, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DirEntry entry;
        EXPECT_EQ(FindFirstEntry(c.pattern.c_str(), entry, kMaskFiles), kNoEntry);
        EXPECT_FALSE(entry.SearchOpen());
        // Checked in each row as well as in TearDown, so a leaked search is reported under the
        // case that caused it.
        EXPECT_EQ(OpenSearchCount(), openBefore_);
    }
}

// A folder that cannot be read, or that can be listed but not entered,
// gives nothing, and says why; so does one that is not there. As root and
// as an unprivileged user, who alone is denied.
TEST_F(DirSearchTest, WhyAFolderGaveNothing) {
    using platform::SearchFailure;
    tree_.MakeDir("empty");
    tree_.MakeDir("locked");
    tree_.MakeFile("locked/inside");
    tree_.MakeFile("file");
    ASSERT_EQ(::chmod(tree_.root().c_str(), 0755), 0);  // the other user reaches its folders
    const struct {
        const char* what;
        mode_t mode;
    } modes[] = {{"000", 0}, {"r--", 0444}, {"--x", 0111}};
    // Records whether any pass was really refused. If none was, the refusal has not been tested,
    // and the end of the test reports a skip instead of a success.
    bool denied = false;
    for (const auto& mode : modes) {
        for (const bool root : {true, false}) {
            SCOPED_TRACE(std::string(mode.what) + (root ? " as root" : " unprivileged"));
            tree_.SetMode("locked", mode.mode);
            // The child's verdict comes back as a number: 0 when the folder was read, 10 when it
            // was refused with the right reason, and 1 to 5 for the check that failed.
            const int status = testing::InChild(root, tree_.root(), [&] {
                const std::string pattern = tree_.Dir("locked") + "*.*";
                const Names names = Search(pattern, kMaskFiles);
                const bool readable = !names.empty();
                // Either all three names arrive or none does. A folder that lists "inside" but
                // cannot be entered must not give a partial result.
                if (readable && names != Names{".", "..", "inside"}) return 1;
                const SearchFailure why = platform::WhyNothingFound(pattern.c_str());
                if (!readable && why != SearchFailure::Denied) return 2;
                if (platform::WhyNothingFound((tree_.Dir("missing") + "*.*").c_str()) != SearchFailure::Missing) {
                    return 3;
                }
                // A file used as a folder counts as missing, the same as a name that is not there.
                if (platform::WhyNothingFound((tree_.Path("file") + "/*.*").c_str()) != SearchFailure::Missing) {
                    return 4;
                }
                // The folder is readable and holds its two dot entries, but neither begins with
                // "x", so the reason is the pattern and not the folder.
                if (platform::WhyNothingFound((tree_.Dir("empty") + "x*").c_str()) !=
                    SearchFailure::NothingMatched) {
                    return 5;
                }
                return readable ? 0 : 10;
            });
            // Access is restored before the status is examined, because the lines below can leave
            // this pass or the whole test, and the next pass and the tree's removal need the
            // folder open.
            tree_.SetMode("locked", 0755);
            // This pass could not be run as root; the unprivileged passes still count.
            if (status == testing::kNotRoot) continue;
            if (const char* why = testing::WhyNotRun(status)) GTEST_SKIP() << why;
            if (status == 10) denied = true;
            EXPECT_TRUE(status == 0 || status == 10) << status;
            if (root) {
                EXPECT_EQ(status, 0);  // root reads them all
            }
        }
    }
    if (!denied) GTEST_SKIP() << "no user here lacks access to a folder without permissions";
}

TEST_F(DirSearchTest, PatternsSelectNames) {
    tree_.MakeFile("Report.TXT");
    tree_.MakeFile("readme");
    tree_.MakeFile("x1.dat");
    tree_.MakeFile("x22.dat");
    tree_.MakeDir("Sub");
    const struct {
        std::string part;
        Names names;
    } cases[] = {
        {"*.txt", {"Report.TXT"}},
        {"REPORT.txt", {"Report.TXT"}},
        {"x?.dat", {"x1.dat"}},
        {"X*.DAT", {"x1.dat", "x22.dat"}},
        {"readme.*", {"readme"}},
        {"Sub", {"Sub"}},
        {"sub", {"Sub"}},
        {"..", {".."}},
        {"s*", {"Sub"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.part);
        // Names arrive as spelled on disk, whatever the case of the pattern: "REPORT.txt" delivers
        // "Report.TXT". A literal ".." is looked up like any other name.
        EXPECT_EQ(Search(tree_.Dir() + c.part, kMaskFiles), c.names);
    }
}

// The path scan's path test: a folder named without a separator is
// delivered itself, so 0x27 filters it out unless it is hidden or system.
TEST_F(DirSearchTest, LiteralPartNamesTheFolderItself) {
    tree_.MakeDir("plain");
    tree_.MakeFile("plain/inside");
    tree_.MakeDir(".hidden");
    DirEntry entry;
    ASSERT_EQ(FindFirstEntry(tree_.Path("plain").c_str(), entry, kMaskFiles), kEntryFound);
    // The name is the last part alone, without the path in front of it, and "inside" is not
    // delivered because the folder itself is the one match.
    EXPECT_STREQ(entry.name(), "plain");
    EXPECT_TRUE(entry.IsDirectory());
    EXPECT_EQ(FindNextEntry(entry), kNoEntry);
    EXPECT_FALSE(entry.SearchOpen());

    EXPECT_EQ(FindFirstEntry(tree_.Path("plain").c_str(), entry, kMaskPathTest), kNoEntry);
    // The attributes are 0x12, and 0x12 & 0x27 leaves the hidden bit 0x02, which is enough to
    // pass.
    ASSERT_EQ(FindFirstEntry(tree_.Path(".hidden").c_str(), entry, kMaskPathTest), kEntryFound);
    EXPECT_EQ(entry.attributes(), kAttrDirectory | kAttrHidden);
    CloseEntrySearch(entry);
}

// A literal part names one entry: the exact spelling where it exists, else
// one of the spellings that differ only in case.
TEST_F(DirSearchTest, LiteralPartNamesOneEntry) {
    tree_.MakeFile("name", "lower");
    tree_.MakeFile("NAME", "upper!");
    DirEntry entry;
    ASSERT_EQ(FindFirstEntry(tree_.Path("NAME").c_str(), entry, kMaskFiles), kEntryFound);
    EXPECT_STREQ(entry.name(), "NAME");
    // The two files differ in length, 5 and 6 bytes, so the size proves that the data also comes
    // from "NAME" and not just the spelling.
    EXPECT_EQ(entry.size(), 6u);
    EXPECT_EQ(FindNextEntry(entry), kNoEntry);

    // "Name" matches neither spelling exactly. Which of the two is delivered is left open; that
    // there is just one is not.
    EXPECT_EQ(Search(tree_.Path("Name"), kMaskFiles).size(), 1u);
}

TEST_F(DirSearchTest, PatternWithoutSeparatorSearchesTheCurrentFolder) {
    tree_.MakeFile("here.txt");
    char previous[PATH_MAX];
    // The current folder belongs to the whole process, so both searches run first and their
    // results are compared after the old folder is back.
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir(tree_.root().c_str()), 0);
    const Names byPattern = Search("*.txt", kMaskFiles);
    const Names byName = Search("HERE.TXT", kMaskFiles);
    ASSERT_EQ(::chdir(previous), 0);
    EXPECT_EQ(byPattern, Names{"here.txt"});
    EXPECT_EQ(byName, Names{"here.txt"});
}

TEST_F(DirSearchTest, SizeIsTheLow32Bits) {
    // The length is 4,294,967,301 bytes, of which the low 32 bits hold 5. A sparse file reaches it
    // without filling the disk.
    tree_.MakeSparseFile("big", (uint64_t{1} << 32) + 5);
    tree_.MakeFile("small", "12345678");
    DirEntry entry;
    ASSERT_TRUE(Find(tree_.Dir(), "big", entry));
    EXPECT_EQ(entry.size(), 5u);
    ASSERT_TRUE(Find(tree_.Dir(), "small", entry));
    EXPECT_EQ(entry.size(), 8u);
}

TEST_F(DirSearchTest, LongNamesArriveWhole) {
    const std::string spaced = "a long name with spaces and more than eight plus three.text file";
    const std::string longest(255, 'n');  // the most a Linux name may hold
    tree_.MakeFile(spaced);
    tree_.MakeFile(longest);
    // The pattern is short but the full name is compared, so a name cut at any length would fail.
    EXPECT_EQ(Search(tree_.Dir() + "a long*", kMaskFiles), Names{spaced});
    EXPECT_EQ(Search(tree_.Dir() + "n*", kMaskFiles), Names{longest});
}

// A link carries the reparse-point bit beside its target's attributes, as a
// Windows search shows a symbolic link; what is neither a file nor a folder
// carries the device bit. The folder's search and a lookup of the one name
// (the path test's) agree.
TEST_F(DirSearchTest, LinksShowTheirTargetsAndSpecialFilesAreMarked) {
    constexpr uint32_t kLink = 0x400;
    tree_.MakeDir("target");
    tree_.MakeFile("file", "abc");
    tree_.MakeSymlink("target", "to-dir");
    tree_.MakeSymlink("file", "to-file");
    tree_.MakeSymlink("nowhere", "broken");
    tree_.MakeSymlink("/dev/null", "to-device");
    ASSERT_EQ(::mkfifo(tree_.Path("fifo").c_str(), 0644), 0);
    const testing::BoundSocket socket(tree_.Path("socket"));
    const struct {
        const char* name;
        uint32_t attributes;
        bool link;
        uint32_t size;
    } cases[] = {
        {"target", kAttrDirectory, false, 0},
        {"file", kAttrArchive, false, 3},
        {"to-dir", kAttrDirectory | kLink, true, 0},
        {"to-file", kAttrArchive | kLink, true, 3},
        {"broken", kAttrDevice | kLink, true, 7},  // the link itself: its text's length
        {"to-device", kAttrDevice | kLink, true, 0},
        {"fifo", kAttrDevice, false, 0},
        {"socket", kAttrDevice, false, 0},
    };
    for (const auto& c : cases) {
        // Each name is looked up twice, once among all entries of the folder and once by itself,
        // and both records must pass the same checks.
        SCOPED_TRACE(c.name);
        DirEntry found;
        ASSERT_TRUE(Find(tree_.Dir(), c.name, found));
        DirEntry named;
        ASSERT_EQ(FindFirstEntry(tree_.Path(c.name).c_str(), named, kMaskFiles), kEntryFound);
        CloseEntrySearch(named);
        for (const DirEntry* entry : {&found, &named}) {
            // The read-only bit depends on permissions, which this table does not describe, so it
            // is masked out.
            EXPECT_EQ(entry->attributes() & ~kAttrReadOnly, c.attributes);
            EXPECT_EQ(entry->IsLink(), c.link);
            EXPECT_EQ(entry->IsSpecial(), (c.attributes & kAttrDevice) != 0);
            // A folder's size is up to the file system, so sizes are compared for the other kinds
            // alone.
            if ((c.attributes & kAttrDirectory) == 0) {
                EXPECT_EQ(entry->size(), c.size);
            }
        }
    }
}

TEST_F(DirSearchTest, DosAttribValues) {
    // A value counts when it is "0x" or "0X" followed by hexadecimal digits that fit 32 bits, and
    // then just its hidden and system bits are taken: 0x26 adds 0x06 and its archive bit is
    // ignored. Cutting 0x100000006 to 32 bits would wrongly give 6. The mixed value needs its
    // explicit length of 8, since the string would otherwise end at the first zero byte.
    const struct {
        const char* what;
        std::string value;
        uint32_t added;
    } cases[] = {
        {"hidden and system", "0x6", kAttrHidden | kAttrSystem},
        {"system", "0x4", kAttrSystem},
        {"upper-case prefix and digits", "0X26", kAttrHidden | kAttrSystem},
        {"text then binary data", std::string("0x4\0\x03\x00\xff\xff", 8), kAttrSystem},
        {"read-only and archive are not taken", "0x1", 0},
        {"no prefix", "6", 0},
        {"prefix alone", "0x", 0},
        {"not hexadecimal", "0x6g", 0},
        {"too many digits", "0x100000006", 0},
        {"empty", "", 0},
    };
    tree_.MakeFile("file");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(tree_.SetDosAttrib("file", c.value));
        DirEntry entry;
        ASSERT_TRUE(Find(tree_.Dir(), "file", entry));
        // A value that cannot be used is no error: the file is still delivered, with its archive
        // bit and nothing added.
        EXPECT_EQ(entry.attributes(), kAttrArchive | c.added);
    }
}

TEST_F(DirSearchTest, DosTimeAndDateAreLocal) {
    // The year is stored from 1980, so 2021 is 41, and 31 seconds become 15. Central European
    // summer time moves 13:45 to 15:45. An instant whose local time is before 1980 gives 0 for
    // both words, while one hour east of UTC the same instant is 00:59:59 on the first day of
    // 1980.
    const struct {
        const char* zone;
        int64_t mtime;
        uint16_t date;
        uint16_t time;
    } cases[] = {
        // 2021-06-15 13:45:31 UTC
        {"UTC0", 1'623'764'731, (41 << 9) | (6 << 5) | 15, (13 << 11) | (45 << 5) | 15},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1'623'764'731, (41 << 9) | (6 << 5) | 15,
         (15 << 11) | (45 << 5) | 15},
        // 1979-12-31 23:59:59 UTC; a day later in the east is 1980
        {"UTC0", 315'532'799, 0, 0},
        {"CET-1", 315'532'799, (0 << 9) | (1 << 5) | 1, (0 << 11) | (59 << 5) | 29},
        {"UTC0", -1'000'000'000, 0, 0},
    };
    tree_.MakeFile("stamped");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.mtime));
        // Set before the search and kept until the fields are read, so the conversion falls under
        // this zone.
        const testing::ScopedTimeZone zone(c.zone);
        tree_.SetMtime("stamped", c.mtime);
        DirEntry entry;
        ASSERT_TRUE(Find(tree_.Dir(), "stamped", entry));
        EXPECT_EQ(entry.date(), c.date);
        EXPECT_EQ(entry.time(), c.time);
    }
}

TEST_F(DirSearchTest, SecondFindFirstClosesTheFirst) {
    tree_.MakeFile("a/one");
    tree_.MakeFile("a/two");
    tree_.MakeFile("b/three");
    tree_.MakeFile("b/four");
    DirEntry entry;
    // 0x27 leaves out the dot entries, so the names collected later are just the files. The search
    // stays open after this first hit.
    ASSERT_EQ(FindFirstEntry((tree_.Dir("a") + "*").c_str(), entry, kMaskPathTest), kEntryFound);
    EXPECT_EQ(OpenSearchCount(), openBefore_ + 1);
    Names names;
    // The record is used again without a close. FindFirstEntry has to close the search on "a"
    // itself, or the count inside the loop would be two above the start.
    for (int result = FindFirstEntry((tree_.Dir("b") + "*").c_str(), entry, kMaskPathTest);
         result == kEntryFound; result = FindNextEntry(entry)) {
        EXPECT_EQ(OpenSearchCount(), openBefore_ + 1);
        names.emplace_back(entry.name());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (Names{"four", "three"}));
}

TEST_F(DirSearchTest, FailedFindFirstClosesTheOpenSearch) {
    tree_.MakeFile("one");
    tree_.MakeFile("two");
    DirEntry entry;
    ASSERT_EQ(FindFirstEntry((tree_.Dir() + "*").c_str(), entry, kMaskFiles), kEntryFound);
    // The old search is given up even though the new one finds nothing, so the record cannot go on
    // delivering entries of the earlier pattern.
    EXPECT_EQ(FindFirstEntry((tree_.Dir() + "*.none").c_str(), entry, kMaskFiles), kNoEntry);
    EXPECT_FALSE(entry.SearchOpen());
    EXPECT_EQ(FindNextEntry(entry), kNoEntry);  // nothing left to continue
}

TEST_F(DirSearchTest, StoppedLoopClosesWithCloseEntrySearch) {
    for (const char* name : {"one", "two", "three"}) tree_.MakeFile(name);
    DirEntry entry;
    ASSERT_EQ(FindFirstEntry((tree_.Dir() + "*").c_str(), entry, kMaskFiles), kEntryFound);
    // Two of the five entries have been delivered, counting the dot entries, so the search is
    // still open when it is closed by hand.
    ASSERT_EQ(FindNextEntry(entry), kEntryFound);
    CloseEntrySearch(entry);
    EXPECT_FALSE(entry.SearchOpen());
    EXPECT_EQ(OpenSearchCount(), openBefore_);
    CloseEntrySearch(entry);  // closing twice does nothing
    // A closed record reports the end; it does not start its pattern over.
    EXPECT_EQ(FindNextEntry(entry), kNoEntry);
    EXPECT_EQ(OpenSearchCount(), openBefore_);
}

TEST_F(DirSearchTest, RecordsStartNotBegunAndCloseWhenDestroyed) {
    tree_.MakeFile("one");
    {
        // Continuing or closing a record that has never searched must do nothing, and neither call
        // may change the count of open searches.
        DirEntry fresh;
        EXPECT_FALSE(fresh.SearchOpen());
        EXPECT_EQ(FindNextEntry(fresh), kNoEntry);
        CloseEntrySearch(fresh);
    }
    {
        DirEntry entry;
        ASSERT_EQ(FindFirstEntry((tree_.Dir() + "*").c_str(), entry, kMaskFiles), kEntryFound);
        // The search is left open on purpose: the end of this scope destroys the record, and the
        // count after it shows that the destructor closed the search.
        EXPECT_EQ(OpenSearchCount(), openBefore_ + 1);
    }
    EXPECT_EQ(OpenSearchCount(), openBefore_);
}

// One open search per level while a walker descends.
TEST_F(DirSearchTest, SearchesOnDifferentRecordsAreIndependent) {
    tree_.MakeFile("top/f1");
    tree_.MakeFile("top/f2");
    tree_.MakeFile("top/inner/g1");
    DirEntry outer;
    DirEntry inner;
    Names outerNames;
    Names innerNames;
    for (int result = FindFirstEntry((tree_.Dir("top") + "*").c_str(), outer, kMaskFiles);
         result == kEntryFound; result = FindNextEntry(outer)) {
        outerNames.emplace_back(outer.name());
        // The inner search runs once for each outer name, files included, and begins anew on the
        // same record each time while the outer search waits half done.
        for (int deep = FindFirstEntry((tree_.Dir("top/inner") + "*").c_str(), inner, kMaskFiles);
             deep == kEntryFound; deep = FindNextEntry(inner)) {
            EXPECT_EQ(OpenSearchCount(), openBefore_ + 2);
            innerNames.emplace_back(inner.name());
        }
    }
    std::sort(outerNames.begin(), outerNames.end());
    EXPECT_EQ(outerNames, (Names{".", "..", "f1", "f2", "inner"}));
    // Five outer names times the three entries ".", ".." and "g1" make 15. A smaller number would
    // mean that one search had disturbed the other.
    EXPECT_EQ(innerNames.size(), 3 * outerNames.size());
}

}  // namespace
}  // namespace korm::walker
