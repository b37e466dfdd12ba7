/*
 * Tells one state of a signature database from another, cheaply by its files' states and
 * thoroughly by a SHA-256 of their names and contents. The caller takes the states first and hands
 * them to the digest, which compares them with fresh ones before and after reading. Both walk the
 * same sorted list of files, and neither keeps anything between calls.
 */
#include "engine/backends/clamav/database_digest.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "engine/backends/settings.h"
#include "engine/cache/key_bytes.h"
#include "engine/system/system.h"

namespace korm::clamav {
namespace {

// The plain files of the database, in name order: the file itself, or
// the signature files in the folder.
std::vector<std::string> FilesOf(const char* path) {
    struct stat status;
    if (stat(path, &status) != 0) return {};
    // A path that is not a folder is taken whatever its extension.
    if (!S_ISDIR(status.st_mode)) return {path};
    std::vector<std::string> files;
    if (DIR* const folder = opendir(path)) {
        while (const dirent* const entry = readdir(folder)) {
            const std::string file = std::string(path) + "/" + entry->d_name;
            // What libclamav loads: freshclam's own files change on every run.
            if (engine::HasDatabaseExtension(entry->d_name) && stat(file.c_str(), &status) == 0 &&
                S_ISREG(status.st_mode)) {
                files.push_back(file);
            }
        }
        closedir(folder);
    }
    // readdir promises no order; unsorted, the same files could give different states and another
    // digest.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

std::string DatabaseStates(const char* path) {
    std::string states;
    for (const std::string& file : FilesOf(path)) {
        cache::FileState state;
        // One file without a state spoils the whole answer, and DigestDatabase then refuses it.
        if (!cache::StateOfPath(file.c_str(), state)) return "unknown";
        states.append(file).push_back('\0');
        cache::AppendState(states, state);
    }
    return states;
}

bool DigestDatabase(const char* path, const std::string& states, std::string& digest) {
    if (states == "unknown" || DatabaseStates(path) != states) return false;
    if (!engine::BeginSha256()) return false;
    static thread_local uint8_t chunk[64 * 1024];
    for (const std::string& file : FilesOf(path)) {
        const std::string name = file.substr(file.rfind('/') + 1);
        // The terminating zero is hashed too, so name "ab" before content "c" differs from "a"
        // before "bc".
        engine::UpdateSha256(reinterpret_cast<const uint8_t*>(name.c_str()), name.size() + 1);
        std::FILE* const stream = engine::OpenRegularFile(file.c_str());
        if (stream == nullptr) return false;
        std::size_t got = 0;
        while ((got = std::fread(chunk, 1, sizeof chunk, stream)) > 0) engine::UpdateSha256(chunk, got);
        // fread returns 0 at the end and on an error alike; only the stream, while still open,
        // tells which.
        const bool failed = std::ferror(stream) != 0;
        std::fclose(stream);
        if (failed) return false;
    }
    engine::Sha256Digest sum;
    if (!engine::FinishSha256(sum)) return false;
    digest.assign(reinterpret_cast<const char*>(sum), sizeof sum);
    // Changed while it was read: the digest may not be of what was loaded.
    return DatabaseStates(path) == states;
}

}  // namespace korm::clamav
