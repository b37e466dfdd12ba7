// Temporary trees and file helpers shared by the demo engine and kormscan
// tests.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace korm::demo::test {

namespace fs = std::filesystem;

// The EICAR anti-malware test string, joined at run time so that this
// source holds no copy of it.
inline std::string Eicar() {
    return std::string("X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR-") + "STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";
}

inline void WriteFile(const fs::path& path, const std::string& content) {
    if (!path.parent_path().empty()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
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
    ~TempTree() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const fs::path& root() const { return root_; }
    fs::path operator/(const std::string& relative) const { return root_ / relative; }

private:
    fs::path root_;
};

}  // namespace korm::demo::test
