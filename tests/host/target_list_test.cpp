#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "walker/target_list.h"

namespace korm::walker {
namespace {

namespace fs = std::filesystem;

class TargetListTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = fs::temp_directory_path() /
                ("korm-list-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override { fs::remove(path_); }

    std::vector<std::string> Read(const std::string& bytes) {
        FILE* file = std::fopen(path_.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
        TargetList list(path_.c_str());
        EXPECT_TRUE(list.IsOpen());
        std::vector<std::string> entries;
        PathField entry;
        while (list.Next(entry)) {
            entries.emplace_back(entry);
            if (list.TooLong()) entries.back() += " <" + std::to_string(list.LineLength()) + " bytes>";
        }
        return entries;
    }

    fs::path path_;
};

using Entries = std::vector<std::string>;

TEST_F(TargetListTest, ReadingRules) {
    // The longest entry, and a line well past it.
    constexpr size_t kMost = KORM_PATH_SIZE - 1;
    constexpr size_t kLonger = KORM_PATH_SIZE + 40;
    const std::string full(kMost, 'x');
    const std::string longer(kLonger, 'y');
    const auto tooLong = [](const std::string& head, size_t length) {
        return head + " <" + std::to_string(length) + " bytes>";
    };
    const struct {
        const char* what;
        std::string bytes;
        Entries entries;
    } cases[] = {
        {"empty file", "", {}},
        {"Ctrl-Z first", "\x1A" "a\n", {}},
        {"CR LF only", "\r\n", {""}},
        {"lone CR joins", "A\rB\n", {"AB"}},
        {"CR LF lines", "one\r\ntwo\r\n", {"one", "two"}},
        {"last line without LF", "one\ntwo", {"one", "two"}},
        {"final LF adds nothing", "one\n", {"one"}},
        {"empty lines are entries", "\n\na\n", {"", "", "a"}},
        {"blanks kept", " a b\t\n", {" a b\t"}},
        {"Ctrl-Z mid-line", "one\ntw\x1Ao\nthree\n", {"one", "tw"}},
        {"NUL ends an entry", std::string("ab\0cd\nef\n", 9), {"ab", "ef"}},
        {"NUL alone at the end", std::string("a\n\0", 3), {"a", ""}},
        // An entry holds all but a byte of a path field; a longer line is
        // one entry, too long, and none of its bytes is ever taken for
        // another entry.
        {"a full entry then LF", full + "\n", {full}},
        {"a full entry at the end", full, {full}},
        {"a byte less then LF", full.substr(1) + "\n", {full.substr(1)}},
        {"a byte more", full + "x\nnext\n", {tooLong(full, kMost + 1), "next"}},
        {"far more", longer + "\n" + longer,
         {tooLong(longer.substr(0, kMost), kLonger), tooLong(longer.substr(0, kMost), kLonger)}},
        {"CRs do not count", std::string(kMost - 1, 'z') + "\r\r\rz\n", {std::string(kMost, 'z')}},
        {"NUL counts toward the limit", "a" + std::string(1, '\0') + std::string(kLonger, 'q') + "\n",
         {tooLong("a", kLonger + 2)}},
    };
    for (const auto& c : cases) EXPECT_EQ(Read(c.bytes), c.entries) << c.what;
}

// The line an entry begins on.
TEST_F(TargetListTest, EntriesKnowTheirLine) {
    const std::string bytes = "one\r\n\n" + std::string(300, 'y') + "\nlast";
    FILE* file = std::fopen(path_.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    TargetList list(path_.c_str());
    std::vector<uint32_t> lines;
    PathField entry;
    while (list.Next(entry)) lines.push_back(list.Line());
    EXPECT_EQ(lines, (std::vector<uint32_t>{1, 2, 3, 4}));
    EXPECT_FALSE(list.Failed());
}

TEST_F(TargetListTest, CrossesTheBufferBoundary) {
    std::string bytes;
    Entries expected;
    for (int i = 0; i < 200; ++i) {
        expected.push_back("entry-" + std::to_string(i) + std::string(i % 37, 'p'));
        bytes += expected.back() + "\r\n";
    }
    EXPECT_EQ(Read(bytes), expected);
}

TEST(TargetListOpen, MissingFileAndFolderDoNotOpen) {
    EXPECT_FALSE(TargetList("/nonexistent/korm/list.txt").IsOpen());
    EXPECT_FALSE(TargetList(fs::temp_directory_path().c_str()).IsOpen());
}

// Only a plain file is a list: a named pipe would wait in its open for a
// writer, a device or a file of proc in its read.
TEST(TargetListOpen, NothingButAPlainFileOpens) {
    const fs::path pipe = fs::temp_directory_path() / ("korm-list-pipe-" + std::to_string(::getpid()));
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_FALSE(TargetList(pipe.c_str()).IsOpen());
    fs::remove(pipe);
    for (const char* path : {"/dev/zero", "/dev/tty", "/proc/kmsg", "/proc/self/status"}) {
        EXPECT_FALSE(TargetList(path).IsOpen()) << path;
    }
    // A link to a plain file is a plain file.
    const fs::path target = fs::temp_directory_path() / ("korm-list-target-" + std::to_string(::getpid()));
    const fs::path link = fs::temp_directory_path() / ("korm-list-link-" + std::to_string(::getpid()));
    std::fclose(std::fopen(target.c_str(), "wb"));
    fs::create_symlink(target, link);
    EXPECT_TRUE(TargetList(link.c_str()).IsOpen());
    fs::remove(link);
    fs::remove(target);
}

}  // namespace
}  // namespace korm::walker
