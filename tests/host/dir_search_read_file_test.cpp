/*
 * Checks the file reading calls on a temporary tree: open, read in small pieces until the count is
 * 0, close, and the null handle that a failed open returns and the other calls accept.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/platform.h"
#include "temp_tree.h"

namespace korm::platform {
namespace {

TEST(DirSearchReadFile, ReadsFrontToBack) {
    const testing::TempTree tree;
    tree.MakeFile("list.txt", "first\nsecond\n");
    const FileHandle file = OpenForReading(tree.Path("list.txt").c_str());
    ASSERT_NE(file, nullptr);
    // Another reader and a writer are not shut out meanwhile.
    const FileHandle other = OpenForReading(tree.Path("list.txt").c_str());
    EXPECT_NE(other, nullptr);
    CloseFile(other);
    // The file is rewritten before the first read, so the text expected below shows that the open
    // handle reads the present content.
    tree.MakeFile("list.txt", "FIRST\nsecond\nthird\n");

    std::string read;
    // At four bytes a call, the 19 bytes need at least five calls.
    char buffer[4];
    int32_t count = 0;
    while ((count = ReadBytes(file, buffer, sizeof buffer)) > 0) read.append(buffer, count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(read, "FIRST\nsecond\nthird\n");
    EXPECT_EQ(ReadBytes(file, buffer, sizeof buffer), 0);
    CloseFile(file);
}

TEST(DirSearchReadFile, WhatDoesNotOpen) {
    const testing::TempTree tree;
    tree.MakeDir("folder");
    for (const std::string& path : {tree.Path("folder"), tree.Dir("folder"), tree.Path("missing"),
                                    std::string()}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(OpenForReading(path.c_str()), nullptr);
    }
    EXPECT_EQ(OpenForReading(nullptr), nullptr);
    char buffer[4];
    // The -1 keeps a failed read apart from the 0 at the end of a file.
    EXPECT_EQ(ReadBytes(nullptr, buffer, sizeof buffer), -1);
    CloseFile(nullptr);
}

}  // namespace
}  // namespace korm::platform
