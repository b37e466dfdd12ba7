// The host's short names: a volume without 8.3 names, where an existing
// path is its own short form.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/host/host_testing.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

namespace korm::test {
namespace {

namespace fs = std::filesystem;

class HostShortNames : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("korm-short-" + std::to_string(::getpid()));
        fs::create_directories(folder_ / "A Long Folder");
        file_ = (folder_ / "A Long Folder" / "a long name.txt").string();
        std::FILE* const file = std::fopen(file_.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fclose(file);
    }
    void TearDown() override {
        platform::host::SetShortPathConverter(nullptr);
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    fs::path folder_;
    std::string file_;
};

TEST_F(HostShortNames, ExistingPathIsItsOwnShortForm) {
    char target[260];
    std::memset(target, 'x', sizeof target);
    EXPECT_EQ(platform::ShortPathName(file_.c_str(), target, sizeof target), file_.size());
    EXPECT_STREQ(target, file_.c_str());
    const std::string folder = (folder_ / "A Long Folder").string() + "/";
    EXPECT_EQ(platform::ShortPathName(folder.c_str(), target, sizeof target), folder.size());
    EXPECT_STREQ(target, folder.c_str());
}

TEST_F(HostShortNames, InPlace) {
    char field[260] = {};
    std::strcpy(field, file_.c_str());
    EXPECT_EQ(platform::ShortPathName(field, field, sizeof field), file_.size());
    EXPECT_STREQ(field, file_.c_str());
}

// Too small a target: the size needed, terminator included, and the target
// left alone.
TEST_F(HostShortNames, TooSmallATargetGetsTheSizeNeeded) {
    char target[260];
    std::memset(target, 'x', sizeof target);
    const auto length = static_cast<uint32_t>(file_.size());
    EXPECT_EQ(platform::ShortPathName(file_.c_str(), target, length), length + 1);
    EXPECT_EQ(target[0], 'x');
    EXPECT_EQ(platform::ShortPathName(file_.c_str(), nullptr, 0), length + 1);
}

TEST_F(HostShortNames, MissingPathDoesNotConvert) {
    char target[260] = {};
    const std::string missing = (folder_ / "missing.txt").string();
    EXPECT_EQ(platform::ShortPathName(missing.c_str(), target, sizeof target), 0u);
    EXPECT_EQ(platform::ShortPathName("", target, sizeof target), 0u);
}

TEST_F(HostShortNames, ConverterReplacesTheConversionUntilRestored) {
    platform::host::SetShortPathConverter(
        [](const char*, char* target, uint32_t) -> uint32_t {
            std::strcpy(target, "SHORT");
            return 5;
        });
    char target[260] = {};
    EXPECT_EQ(platform::ShortPathName("anything", target, sizeof target), 5u);
    EXPECT_STREQ(target, "SHORT");
    platform::host::SetShortPathConverter(nullptr);
    EXPECT_EQ(platform::ShortPathName("anything", target, sizeof target), 0u);
}

}  // namespace
}  // namespace korm::test
