#include "temp_tree.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Several trees may live at once, on several threads.
std::atomic<unsigned> g_trees{0};

void RemoveTree(const std::string& directory) {
    WIN32_FIND_DATAA data;
    const HANDLE search = FindFirstFileA((directory + "*").c_str(), &data);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = data.cFileName;
            if (name == "." || name == "..") {
                continue;
            }
            const std::string path = directory + name;
            SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                RemoveTree(path + "\\");
            } else {
                DeleteFileA(path.c_str());
            }
        } while (FindNextFileA(search, &data));
        FindClose(search);
    }
    SetFileAttributesA(directory.c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryA(directory.c_str());
}

}  // namespace

TempTree::TempTree() {
    char temp[MAX_PATH];
    const DWORD length = GetTempPathA(sizeof temp, temp);
    EXPECT_TRUE(length != 0 && length < sizeof temp);
    const ::testing::TestInfo* const test = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ = std::string(temp) + "korm " + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(++g_trees) + "-" + (test != nullptr ? test->name() : "tree");
    for (char& c : root_) {
        if (c == '/') c = '_';
    }
    RemoveTree(root_ + "\\");
    EXPECT_TRUE(CreateDirectoryA(root_.c_str(), nullptr)) << root_;
    root_ += '\\';
}

TempTree::~TempTree() {
    RemoveTree(root_);
}

void TempTree::AddDirectory(const std::string& relative) const {
    EXPECT_TRUE(CreateDirectoryA(Path(relative).c_str(), nullptr)) << relative;
}

void TempTree::AddFile(const std::string& relative, const std::string& content) const {
    const HANDLE file = CreateFileA(Path(relative).c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << relative;
    DWORD written = 0;
    EXPECT_TRUE(
        WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr));
    CloseHandle(file);
}

void TempTree::SetAttributes(const std::string& relative, DWORD attributes) const {
    EXPECT_TRUE(SetFileAttributesA(Path(relative).c_str(), attributes)) << relative;
    EXPECT_EQ(GetFileAttributesA(Path(relative).c_str()) & attributes, attributes) << relative;
}

std::string ShortName(const std::string& path) {
    char shortPath[MAX_PATH];
    const DWORD length = GetShortPathNameA(path.c_str(), shortPath, sizeof shortPath);
    return length != 0 && length < sizeof shortPath ? std::string(shortPath, length)
                                                    : std::string();
}

bool DirectoryIsFree(const std::string& path) {
    const HANDLE directory = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (directory == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(directory);
    return true;
}
