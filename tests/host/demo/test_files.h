// Temporary trees and file helpers shared by the demo engine and kormscan
// tests.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "../deep_tree.h"

namespace korm::demo::test {

namespace fs = std::filesystem;

// The machine's own settings file and ClamAV database never reach a test:
// the engine module of this process and of every program it starts looks
// where these name nothing, unless a test names a file of its own.
inline const bool kMachineSettingsHidden = [] {
    setenv("KORMW32X_SETTINGS", "", 0);
    setenv("KORMW32X_INSTALLED_DATABASE", "", 0);
    return true;
}();

// The EICAR anti-malware test string, joined at run time so that this
// source holds no copy of it.
inline std::string Eicar() {
    return std::string("X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR-") + "STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";
}

// At any depth, past what a path reaches.
inline void WriteFile(const fs::path& path, const std::string& content) {
    korm::test::WriteDeepFile(path.string(), content);
}

// The first 20 bytes of an ELF file of the given object type (1
// relocatable, 2 executable, 3 shared object, 4 core), 64-bit, in either
// byte order.
inline std::string ElfHead(unsigned type, bool bigEndian = false) {
    std::string head("\x7F" "ELF\x02", 5);
    head += bigEndian ? '\x02' : '\x01';
    head += std::string(10, '\x01');
    const char low = static_cast<char>(type & 0xFF), high = static_cast<char>(type >> 8);
    head += bigEndian ? high : low;
    head += bigEndian ? low : high;
    return head + std::string("\x3E\x00", 2);
}

// Writes a file with mode bits of its own (0755: anyone may run it).
inline void WriteFileWithMode(const fs::path& path, const std::string& content, mode_t mode) {
    WriteFile(path, content);
    ::chmod(path.c_str(), mode);
}

inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A directory under the system's temporary folder, removed with its tree.
class TempTree {
public:
    TempTree() {
        std::string pattern = (fs::temp_directory_path() / "kormx-XXXXXX").string();
        root_ = mkdtemp(pattern.data());
    }
    ~TempTree() { korm::test::RemoveDeepTree(root_.string()); }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const fs::path& root() const { return root_; }
    fs::path operator/(const std::string& relative) const { return root_ / relative; }

private:
    fs::path root_;
};

// A small tmpfs of this process's own over a folder: mounted in a mount
// namespace of its own, so nothing outlives the test program. Mounted() is
// false where the system allows no mounts (the test then skips).
class SmallFileSystem {
public:
    SmallFileSystem(const fs::path& at, std::size_t bytes) : at_(at) {
        static const bool ownNamespace =
            unshare(CLONE_NEWNS) == 0 && mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) == 0;
        fs::create_directories(at_);
        const std::string size = "size=" + std::to_string(bytes);
        mounted_ = ownNamespace && mount("tmpfs", at_.c_str(), "tmpfs", 0, size.c_str()) == 0;
    }
    ~SmallFileSystem() {
        if (mounted_) umount2(at_.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool Mounted() const { return mounted_; }
    bool MakeReadOnly() const {
        return mount("tmpfs", at_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    // Fills what is left with one file.
    void Fill() const {
        std::ofstream out(at_ / "filler", std::ios::binary);
        const std::string block(4096, 'f');
        while (out.write(block.data(), block.size())) {
        }
    }

private:
    fs::path at_;
    bool mounted_ = false;
};

}  // namespace korm::demo::test
