// The exports that let a client see what the walks see: a folder's entries
// and paths, folder identities, a target list's entries.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "kormw32.h"
#include "temp_tree.h"
#include "unprivileged.h"

namespace korm {
namespace {

using testing::TempTree;

// Calls the exported listing, identity and target list functions on small temporary trees and
// checks what they hand to a callback or write to a result. The callbacks, Collect and Take, get
// their record through the context pointer, copy each entry into it and return 0 to stop or 1 to
// go on. The tests read the record once the export has returned, so its return value and the
// number of callbacks are checked apart.
struct Seen {
    std::map<std::string, KORM_FolderEntry> entries;
    std::size_t calls = 0;
    std::size_t stopAfter = 0;  // 0: never stop
};

uint32_t KORM_API Collect(const KORM_FolderEntry* entry, void* context) {
    Seen& seen = *static_cast<Seen*>(context);
    // Keyed by name, so a repeated name would replace its entry while calls still rises.
    seen.entries[entry->name] = *entry;
    ++seen.calls;
    // With stopAfter 1 the first call makes calls 1 and returns 0, which ends the listing there.
    return seen.stopAfter != 0 && seen.calls >= seen.stopAfter ? 0 : 1;
}

TEST(ListFolder, EntriesWithTheWalksMarksAndPaths) {
    TempTree tree;
    tree.MakeFile("a.txt", "12345");
    tree.MakeDir("Sub");
    tree.MakeSymlink("Sub", "link");
    tree.MakeSymlink("nothing", "dangling");
    Seen seen;
    // Without a trailing separator: the walk adds one.
    const std::string folder = tree.Dir().substr(0, tree.Dir().size() - 1);
    // "*.*" must also find names without a dot, such as "Sub" and "link".
    ASSERT_EQ(KORM_ListFolder(folder.c_str(), "*.*", &Collect, &seen), 1u);
    ASSERT_EQ(seen.entries.count("."), 1u);
    ASSERT_EQ(seen.entries.count(".."), 1u);
    const KORM_FolderEntry& file = seen.entries.at("a.txt");
    EXPECT_EQ(std::string(file.path), tree.Path("a.txt"));
    EXPECT_EQ(file.sizeLow, 5u);
    EXPECT_EQ(file.attributes & 0x10u, 0u);
    EXPECT_EQ(file.link, 0);
    const KORM_FolderEntry& sub = seen.entries.at("Sub");
    EXPECT_NE(sub.attributes & 0x10u, 0u);
    const KORM_FolderEntry& link = seen.entries.at("link");
    EXPECT_EQ(link.link, 1);
    // The link to a folder carries 0x400 as well as the 0x10 that "Sub" has; the dangling link is
    // told by 0x40.
    EXPECT_NE(link.attributes & 0x400u, 0u);
    EXPECT_NE(link.attributes & 0x10u, 0u);
    EXPECT_NE(seen.entries.at("dangling").attributes & 0x40u, 0u);
}

TEST(ListFolder, PatternsMatchAsTheSearchDoesAndTheCallerMayStop) {
    TempTree tree;
    tree.MakeFile("Read.Me");
    tree.MakeFile("b.bin");
    tree.MakeFile("c.bin");
    Seen literal;
    // The pattern differs from the file's name in case, yet the path must come back in the
    // spelling on disk.
    ASSERT_EQ(KORM_ListFolder(tree.Dir().c_str(), "READ.ME", &Collect, &literal), 1u);
    ASSERT_EQ(literal.entries.size(), 1u);
    EXPECT_EQ(std::string(literal.entries.begin()->second.path), tree.Path("Read.Me"));

    Seen first;
    first.stopAfter = 1;
    // Two files match, but the callback stops at the first. A stop asked for by the caller still
    // returns 1.
    ASSERT_EQ(KORM_ListFolder(tree.Dir().c_str(), "*.bin", &Collect, &first), 1u);
    EXPECT_EQ(first.calls, 1u);

    Seen none;
    EXPECT_EQ(KORM_ListFolder(tree.Dir().c_str(), "*.exe", &Collect, &none), 1u);
    // A folder that does not exist gives the same result as a pattern without a match: 1 and no
    // callback.
    EXPECT_EQ(KORM_ListFolder(tree.Path("missing").c_str(), "*.*", &Collect, &none), 1u);
    EXPECT_EQ(none.calls, 0u);
}

TEST(ListFolder, PathsThatDoNotFitAreNeverCut) {
    TempTree tree;
    // A folder whose path leaves room for "*.*" and a short name, not a long one.
    if (tree.Dir().size() > 200) GTEST_SKIP() << "the temporary folder's path is too long for this case";
    // Dir() ends in a separator. A chain of room - 4 characters makes a folder path of
    // KORM_PATH_SIZE - 5; its separator and "*.*" bring that to KORM_PATH_SIZE - 1, which just
    // fits. "a" fits too, but the 13 characters of "long-name.txt" do not.
    const std::size_t room = KORM_PATH_SIZE - 1 - tree.Dir().size();
    const std::string name = korm::test::Chain(room - 4, 'd');
    tree.MakeDir(name);
    tree.MakeFile(name + "/a");
    tree.MakeFile(name + "/long-name.txt");
    Seen seen;
    ASSERT_EQ(KORM_ListFolder(tree.Path(name).c_str(), "*.*", &Collect, &seen), 1u);
    EXPECT_EQ(std::string(seen.entries.at("a").path), tree.Path(name + "/a"));
    // The entry is still reported under its name; only its path is left empty.
    EXPECT_EQ(std::string(seen.entries.at("long-name.txt").path), "");

    // The folder, its separator and the pattern do not fit: no search at all.
    const std::string longer(KORM_PATH_SIZE - 2, 'x');
    Seen none;
    EXPECT_EQ(KORM_ListFolder(longer.c_str(), "*.*", &Collect, &none), 0u);
    EXPECT_EQ(KORM_ListFolder(tree.Dir().c_str(), "*.*", nullptr, &none), 0u);
    EXPECT_EQ(none.calls, 0u);
}

// A folder that cannot be read, or that can be listed but not entered, is
// told apart; as the unprivileged user, whom permissions bind.
TEST(ListFolder, AFolderThatCannotBeReadIsToldApart) {
    TempTree tree;
    tree.MakeFile("locked/a");
    // Opens the root to other users, so that the unprivileged child is stopped by the mode of
    // "locked" and not before it.
    ASSERT_EQ(::chmod(tree.root().c_str(), 0755), 0);
    for (const mode_t mode : {0000, 0444}) {
        SCOPED_TRACE(mode);
        tree.SetMode("locked", mode);
        const int status = testing::InChild(false, tree.root(), [&] {
            Seen seen;
            const uint32_t listed = KORM_ListFolder(tree.Path("locked").c_str(), "*.*", &Collect, &seen);
            // The child's finding comes back as its exit status. 2 sets an unreadable folder apart
            // from 1, listed, and 0, not searched.
            return listed == 2 && seen.calls == 0 ? 0 : 1;
        });
        // Restored before any skip or failure can leave the test, so the folder is accessible
        // again for the next mode and for removal.
        tree.SetMode("locked", 0700);
        if (const char* why = testing::WhyNotRun(status)) GTEST_SKIP() << why;
        EXPECT_EQ(status, 0);
    }
}

TEST(IdentifyFolder, OneFolderByEveryPathAndNoOtherOne) {
    TempTree tree;
    tree.MakeDir("a/b");
    tree.MakeDir("c");
    // "up" lies in a/b and points to its parent, so a/b/up is the folder a.
    tree.MakeSymlink("..", "a/b/up");
    KORM_FolderIdentity a, viaLink, viaParent, c, missing;
    ASSERT_EQ(KORM_IdentifyFolder(tree.Path("a").c_str(), nullptr, &a), 1u);
    ASSERT_EQ(KORM_IdentifyFolder(tree.Path("a/b/up").c_str(), nullptr, &viaLink), 1u);
    ASSERT_EQ(KORM_IdentifyFolder(tree.Path("a/b/..").c_str(), &a, &viaParent), 1u);
    ASSERT_EQ(KORM_IdentifyFolder(tree.Path("c").c_str(), nullptr, &c), 1u);
    EXPECT_TRUE(KORM_SameFolder(&a, &viaLink));
    EXPECT_TRUE(KORM_SameFolder(&a, &viaParent));
    EXPECT_FALSE(KORM_SameFolder(&a, &c));
    EXPECT_EQ(a.pseudo, 0);

    EXPECT_EQ(KORM_IdentifyFolder(tree.Path("a/none").c_str(), nullptr, &missing), 0u);
    // The variable was never initialised, so the failing call itself must have written this 0.
    EXPECT_EQ(missing.known, 0);
    // An unknown identity equals nothing, not even itself.
    EXPECT_FALSE(KORM_SameFolder(&missing, &missing));
    EXPECT_EQ(KORM_IdentifyFolder(std::string(KORM_PATH_SIZE, 'x').c_str(), nullptr, &missing), 0u);
}

TEST(IdentifyFolder, KernelStateIsMarked) {
    struct stat status;
    if (::stat("/proc/self", &status) != 0) GTEST_SKIP() << "no /proc here";
    KORM_FolderIdentity root, proc;
    ASSERT_EQ(KORM_IdentifyFolder("/", nullptr, &root), 1u);
    ASSERT_EQ(KORM_IdentifyFolder("/proc", &root, &proc), 1u);
    EXPECT_EQ(proc.pseudo, 1);
    // The mark must not depend on the second argument: root's identity and null give the same.
    ASSERT_EQ(KORM_IdentifyFolder("/proc", nullptr, &proc), 1u);
    EXPECT_EQ(proc.pseudo, 1);
}

struct Lines {
    std::vector<std::pair<uint32_t, std::string>> entries;
    std::size_t stopAfter = 0;
};

uint32_t KORM_API Take(uint32_t line, const char* entry, uint32_t length, void* context) {
    Lines& lines = *static_cast<Lines*>(context);
    lines.entries.emplace_back(line, entry);
    // A length of KORM_PATH_SIZE or more means that the text was cut; the suffix keeps the full
    // length for the comparison.
    if (length >= KORM_PATH_SIZE) lines.entries.back().second += " <" + std::to_string(length) + " bytes>";
    return lines.stopAfter != 0 && lines.entries.size() >= lines.stopAfter ? 0 : 1;
}

TEST(ReadTargetList, EntriesWithTheirLinesAsTheBatchesReadThem) {
    TempTree tree;
    const std::size_t longer = KORM_PATH_SIZE + 40;
    // The empty line keeps its number, 2, and the carriage return is dropped. The 0x1A byte ends
    // the list, so "after" is never reported. The literal is split there because "a" and "f" would
    // otherwise be read as more hex digits of the escape.
    tree.MakeFile("list", "one\r\n\ntwo\n" + std::string(longer, 'y') + "\nthree\x1A" "after\n");
    Lines lines;
    ASSERT_EQ(KORM_ReadTargetList(tree.Path("list").c_str(), &Take, &lines), 1u);
    const std::vector<std::pair<uint32_t, std::string>> expected = {
        {1, "one"}, {2, ""}, {3, "two"}, {4, std::string(KORM_PATH_SIZE - 1, 'y') + " <" + std::to_string(longer) + " bytes>"}, {5, "three"}};
    EXPECT_EQ(lines.entries, expected);

    Lines first;
    first.stopAfter = 1;
    EXPECT_EQ(KORM_ReadTargetList(tree.Path("list").c_str(), &Take, &first), 1u);
    EXPECT_EQ(first.entries.size(), 1u);

    Lines none;
    EXPECT_EQ(KORM_ReadTargetList(tree.Path("missing").c_str(), &Take, &none), 0u);
    // A folder in place of a list fails like a missing file: 0 and no callback.
    EXPECT_EQ(KORM_ReadTargetList(tree.Dir().c_str(), &Take, &none), 0u);
    EXPECT_EQ(KORM_ReadTargetList(tree.Path("list").c_str(), nullptr, &none), 0u);
    EXPECT_TRUE(none.entries.empty());
}

}  // namespace
}  // namespace korm
