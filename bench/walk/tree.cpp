/*
 * Builds the files that the benchmarks read: trees of empty files, a target list of missing
 * folders, and files with content. The two makers of files first delete whatever is at their root
 * and start from an empty folder, while the list maker overwrites its file. Names and content
 * depend only on the arguments, so a repeated call gives the same input. Each maker stops at the
 * first failure and leaves what it has written so far.
 */
#include "tree.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

namespace korm::bench {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kFilesPerFolder = 10;
constexpr uint64_t kFoldersPerFolder = 10;

bool Touch(const fs::path& path) {
    std::FILE* const file = std::fopen(path.string().c_str(), "wb");
    if (file == nullptr) return false;
    return std::fclose(file) == 0;
}

// Deletes root with everything in it before making it anew. create_directories returns true only
// if it made a folder, so a root that could not be removed counts as a failure.
bool Fresh(const fs::path& root) {
    std::error_code error;
    fs::remove_all(root, error);
    return fs::create_directories(root, error);
}

std::string FileName(uint64_t index, const char* extension = "dat") {
    char name[32];
    std::snprintf(name, sizeof name, "document-%07llu.%s", static_cast<unsigned long long>(index),
                  extension);
    return name;
}

}  // namespace

bool MakeTree(const char* root, uint64_t files, Shape shape) {
    const fs::path top(root);
    if (!Fresh(top)) return false;
    if (shape == Shape::Flat) {
        for (uint64_t i = 0; i < files; ++i) {
            if (!Touch(top / FileName(i))) return false;
        }
        return true;
    }
    // Breadth first: every folder gets its ten files, and folders are added
    // below the earliest folder with room until every file has one.
    std::deque<fs::path> open{top};
    std::vector<fs::path> folders;
    // Rounded up, so a last folder may be partly filled: 25 files need (25 + 9) / 10 = 3 folders.
    const uint64_t needed = (files + kFilesPerFolder - 1) / kFilesPerFolder;
    while (folders.size() < needed) {
        const fs::path parent = open.front();
        open.pop_front();
        // The top folder is itself the first to take files, so it is added once, before its
        // children.
        if (folders.empty()) folders.push_back(parent);
        // Both limits are needed: ten children at most, and none beyond needed. With 3 needed, top
        // gets folder-0 and folder-1 and the loop ends.
        for (uint64_t i = 0; i < kFoldersPerFolder && folders.size() < needed; ++i) {
            const fs::path child = parent / ("folder-" + std::to_string(i));
            std::error_code error;
            if (!fs::create_directory(child, error)) return false;
            folders.push_back(child);
            open.push_back(child);
        }
    }
    for (uint64_t i = 0; i < files; ++i) {
        // folders is in breadth-first order, so files 0 to 9 land in the top folder, 10 to 19 in
        // its first child, and so on.
        if (!Touch(folders[i / kFilesPerFolder] / FileName(i))) return false;
    }
    return true;
}

bool MakeList(const char* listPath, uint64_t lines, const char* missingRoot) {
    std::FILE* const list = std::fopen(listPath, "wb");
    if (list == nullptr) return false;
    // A Windows path for the Win32 build keeps its own separator.
    const char separator = std::strchr(missingRoot, '\\') != nullptr ? '\\' : '/';
    for (uint64_t i = 0; i < lines; ++i) {
        std::fprintf(list, "%s%cmissing-%07llu\n", missingRoot, separator,
                     static_cast<unsigned long long>(i));
    }
    return std::fclose(list) == 0;
}

bool MakeSizedFiles(const char* root, uint64_t megabytes) {
    const fs::path top(root);
    if (!Fresh(top)) return false;
    static constexpr uint64_t kSizes[] = {16 << 10, 64 << 10, 256 << 10, 1 << 20, 4 << 20};
    std::vector<uint8_t> bytes(4 << 20);
    // The seed is fixed so that each run writes the same bytes, and it must not be 0, because
    // these shift and xor steps would then yield only zeros.
    uint64_t state = 0x9E3779B97F4A7C15u;
    for (uint8_t& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        byte = static_cast<uint8_t>(state >> 24);
    }
    uint64_t written = 0;
    // The total is tested before each file, so it can pass the goal by part of one file: for 1
    // megabyte the sizes 16, 64, 256 and 1024 KiB are written, 1360 KiB in all.
    for (uint64_t i = 0; written < megabytes << 20; ++i) {
        const uint64_t size = kSizes[i % std::size(kSizes)];
        std::FILE* const file = std::fopen((top / FileName(i, "exe")).string().c_str(), "wb");
        if (file == nullptr) return false;
        // A different slice of the pattern for every file.
        const uint64_t offset = (i * 4099) % (bytes.size() - size + 1);
        // The file is closed before the result is tested, so a short write does not leave it open.
        const bool whole = std::fwrite(bytes.data() + offset, 1, size, file) == size;
        if (std::fclose(file) != 0 || !whole) return false;
        written += size;
    }
    return true;
}

}  // namespace korm::bench
