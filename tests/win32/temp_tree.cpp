/*
 * Builds a scratch directory tree on disk and takes it down again. The constructor picks a name of
 * its own for the root, clears whatever lies there and creates it; the Add methods then work on
 * paths relative to that root. Links are noted as they are made, because the destructor has to
 * remove them before it walks the rest. Under Wine links are made and removed by Unix programs
 * that cannot be waited on, so the code polls the file system for their effect.
 */
#include "temp_tree.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

// Several trees may live at once, on several threads.
std::atomic<unsigned> g_trees{0};

// Wide, so that entries no ANSI name can spell go too.
void RemoveTree(const std::wstring& directory) {
    WIN32_FIND_DATAW data;
    const HANDLE search = FindFirstFileW((directory + L"*").c_str(), &data);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") {
                continue;
            }
            const std::wstring path = directory + name;
            // A read-only entry would refuse deletion. The branches below still judge by the
            // attributes found before this reset.
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            // A link is never walked into: it may lead back up the tree.
            if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
                // Removes the link itself and leaves its target alone.
                RemoveDirectoryW(path.c_str());
            } else if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                RemoveTree(path + L"\\");
            } else {
                DeleteFileW(path.c_str());
            }
        } while (FindNextFileW(search, &data));
        // An open search holds the directory, so it must be closed before the directory can be
        // removed.
        FindClose(search);
    }
    SetFileAttributesW(directory.c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryW(directory.c_str());
}

// The directory must end with a backslash, since names and the search pattern are appended
// directly. A path that does not convert is left alone.
void RemoveTree(const std::string& directory) {
    WCHAR wide[MAX_PATH];
    if (MultiByteToWideChar(CP_ACP, 0, directory.c_str(), -1, wide, MAX_PATH) != 0) RemoveTree(std::wstring(wide));
}

}  // namespace

TempTree::TempTree() {
    char temp[MAX_PATH];
    const DWORD length = GetTempPathA(sizeof temp, temp);
    // When the buffer is too small the return value is the size needed, not a length written,
    // hence the upper bound.
    EXPECT_TRUE(length != 0 && length < sizeof temp);
    const ::testing::TestInfo* const test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id and the counter keep trees that live together apart, as in "korm
    // 1234-2-Name".
    root_ = std::string(temp) + "korm " + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(++g_trees) + "-" + (test != nullptr ? test->name() : "tree");
    // Parameterised tests have a slash in their names, which would split the folder name:
    // "Walks/3" becomes "Walks_3".
    for (char& c : root_) {
        if (c == '/') c = '_';
    }
    // Process ids come round again, so an earlier run may have left a folder of this name. When
    // there is none, the calls inside simply fail and nothing happens.
    RemoveTree(root_ + "\\");
    EXPECT_TRUE(CreateDirectoryA(root_.c_str(), nullptr)) << root_;
    root_ += '\\';
}

// Wine's own path of a Windows path; empty when not under Wine.
std::string UnixPath(const std::string& path) {
    using ToUnix = char*(CDECL*)(const WCHAR*);
    const auto toUnix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    // Only Wine's kernel32 exports this function, so a null pointer means real Windows.
    if (toUnix == nullptr) return {};
    WCHAR wide[MAX_PATH];
    if (MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH) == 0) return {};
    char* const unix = toUnix(wide);
    if (unix == nullptr) return {};
    std::string result = unix;
    // The returned text is allocated on the process heap and belongs to the caller; it is freed
    // once copied.
    HeapFree(GetProcessHeap(), 0, unix);
    return result;
}

// Starts a program of the Unix side (Wine starts those too, but gives no
// handle to wait on); false when it did not start.
bool StartUnix(const std::string& program, const std::string& arguments) {
    std::string command = program + " " + arguments;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process)) {
        return false;
    }
    for (const HANDLE handle : {process.hThread, process.hProcess}) {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
    return true;
}

// Waits until the path exists (or no longer does), as long as a slow
// machine may need; false when it never came to be.
bool AwaitPath(const std::string& path, bool present) {
    // 3000 tries with 10 ms between them give at least 30 seconds before giving up.
    for (int tries = 0; tries < 3000; ++tries) {
        if ((GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) == present) return true;
        Sleep(10);
    }
    return false;
}

std::string Quoted(const std::string& text) {
    // The root's name contains a space, so an unquoted path would reach the program as two
    // arguments.
    return "\"" + text + "\"";
}

TempTree::~TempTree() {
    for (const std::string& link : links_) {
        const std::string unix = UnixPath(Path(link));
        if (unix.empty()) {
            RemoveDirectoryA(Path(link).c_str());
        } else {
            // rm runs on by itself after the start. Waiting for the link to vanish keeps it from
            // overlapping with RemoveTree below.
            if (StartUnix("Z:\\bin\\rm", "-f " + Quoted(unix))) AwaitPath(Path(link), false);
        }
    }
    RemoveTree(root_);
}

bool TempTree::AddDirectoryLink(const std::string& relative, const std::string& target) {
    const std::string unix = UnixPath(Path(relative));
    bool made = false;
    if (unix.empty()) {
        std::string windowsTarget = target;
        // Windows wants backslashes in a link's target: "../dir" becomes "..\dir". The Unix branch
        // passes the target unchanged.
        for (char& c : windowsTarget) {
            if (c == '/') c = '\\';
        }
        made = CreateSymbolicLinkA(Path(relative).c_str(), windowsTarget.c_str(),
                                   SYMBOLIC_LINK_FLAG_DIRECTORY) != 0;
    } else {
        made = StartUnix("Z:\\bin\\ln", "-s " + Quoted(target) + " " + Quoted(unix)) &&
               AwaitPath(Path(relative), true);
    }
    // Only links that were really made are noted for the destructor.
    if (made) links_.push_back(relative);
    return made;
}

void TempTree::AddDirectory(const std::string& relative) const {
    EXPECT_TRUE(CreateDirectoryA(Path(relative).c_str(), nullptr)) << relative;
}

void TempTree::AddFile(const std::string& relative, const std::string& content) const {
    // CREATE_ALWAYS empties an existing file, so adding the same name twice leaves the later
    // content.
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
    // Reads the attributes back, as the system may ignore bits it cannot set. Extra bits are
    // allowed: asking for 0x02 and finding 0x22 passes.
    EXPECT_EQ(GetFileAttributesA(Path(relative).c_str()) & attributes, attributes) << relative;
}

std::string ShortName(const std::string& path) {
    char shortPath[MAX_PATH];
    const DWORD length = GetShortPathNameA(path.c_str(), shortPath, sizeof shortPath);
    // A length of sizeof shortPath or more means nothing usable was written, so it counts as a
    // failure.
    return length != 0 && length < sizeof shortPath ? std::string(shortPath, length)
                                                    : std::string();
}

bool DirectoryIsFree(const std::string& path) {
    // Share mode 0 makes the open fail while another handle has the directory open for reading.
    // Backup semantics are required to open a directory at all. A missing directory also gives
    // false.
    const HANDLE directory = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (directory == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(directory);
    return true;
}
