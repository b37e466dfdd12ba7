/*
 * Serves the engine's system calls on the host: digests through OpenSSL, and reads through plain
 * descriptors. Begin, update and finish of a digest work on one context kept per thread, so they
 * must run in that order on the same thread. LinkDigest uses that context too, and calling it in
 * the middle of another digest would restart it. The head and source reads share no state: each
 * opens its own descriptor, reads by position and closes it before returning.
 */
#include <fcntl.h>
#include <openssl/evp.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "engine/cache/file_state.h"
#include "engine/system/system.h"
#include "platform/host/long_path.h"
#include "platform/host/regular_file.h"

namespace korm::engine {
namespace {

// One per thread, made at its first digest and freed when the thread ends.
struct DigestContext {
    EVP_MD_CTX* context = nullptr;
    // A context that was never made is null, which the free call accepts.
    ~DigestContext() { EVP_MD_CTX_free(context); }
};
thread_local DigestContext t_digest;

// A failed allocation leaves the pointer null, so the next digest on this thread tries again.
bool HaveDigest() {
    if (t_digest.context == nullptr) t_digest.context = EVP_MD_CTX_new();
    return t_digest.context != nullptr;
}

// Fetched once: EVP_sha256() makes every init look the algorithm up anew,
// under the library's locks, and a key is digested per file.
const EVP_MD* Sha256() {
    // The static is set once even when threads race to it; a failed fetch stays null, and
    // BeginSha256 then fails for the life of the process.
    static EVP_MD* const algorithm = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return algorithm;
}

}  // namespace

bool SameName(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

bool SameDirectory(const char* /*a*/, const char* /*b*/) { return false; }

void ShortLastPart(const char* /*path*/, char* name, std::size_t size) {
    if (size > 0) name[0] = '\0';
}

bool StartCrypto() { return HaveDigest(); }

bool BeginSha256() {
    // Init resets the context, so a digest left unfinished after an error does not leak into the
    // next one.
    return HaveDigest() && Sha256() != nullptr && EVP_DigestInit_ex(t_digest.context, Sha256(), nullptr) == 1;
}

void UpdateSha256(const uint8_t* bytes, std::size_t size) { EVP_DigestUpdate(t_digest.context, bytes, size); }

bool FinishSha256(Sha256Digest& digest) {
    unsigned int size = 0;
    return EVP_DigestFinal_ex(t_digest.context, digest, &size) == 1 && size == kSha256Size;
}

std::FILE* OpenRegularFile(const char* path) {
    const int fd = platform::host::OpenRegularForReading(path);
    if (fd < 0) return nullptr;
    std::FILE* const file = fdopen(fd, "rb");
    // The stream owns the descriptor only once fdopen succeeds; until then it has to be closed
    // here.
    if (file == nullptr) close(fd);
    return file;
}

HeadRead ReadHead(const char* path, uint8_t* bytes, std::size_t size, std::size_t& got, bool& executable,
                  cache::ReadState* watched) {
    struct stat status;
    const int fd = platform::host::OpenRegularForReading(path, &status);
    if (fd < 0) return HeadRead::Unopened;
    cache::ReadWatch watch(watched);
    watch.Begin(fd);
    HeadRead head = HeadRead::Read;
    got = 0;
    while (got < size) {
        // A short read is continued where it stopped: with size 4096 and 1000 bytes read, the next
        // call asks for 3096 at offset 1000. Zero means the end of the file and leaves the result
        // at Read.
        const ssize_t read = pread(fd, bytes + got, size - got, static_cast<off_t>(got));
        if (read < 0 && errno == EINTR) continue;
        if (read < 0) head = HeadRead::Failed;
        if (read <= 0) break;
        got += static_cast<std::size_t>(read);
    }
    // What a failed read told is not kept.
    if (head == HeadRead::Read) watch.End(fd);
    executable = (status.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
    close(fd);
    return head;
}

bool IsGone(const char* path) {
    const platform::host::ReachablePath reached(path);
    struct stat status;
    // ENOTDIR counts as gone because a parent in the path is no longer a folder; a refusal such as
    // EACCES does not.
    return reached.get() != nullptr && lstat(reached.get(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

SourceRead ReadSource(const char* longPath, uint64_t offset, uint8_t* bytes, std::size_t size) {
    SourceRead read;
    const platform::host::ReachablePath reached(longPath);
    const char* const path = reached.get();
    if (path == nullptr) {
        read.error = KORMX_READ_MISSING;
        return read;
    }
    int fd = -1;
    do {
        // O_NONBLOCK keeps a named pipe without a writer from holding up the open, and O_NOCTTY
        // keeps a terminal from becoming the controlling one; the type check below then refuses
        // both.
        fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // O_NOFOLLOW refuses a link with ELOOP.
        read.error = errno == ELOOP ? KORMX_READ_NOT_FILE : KORMX_READ_MISSING;
        return read;
    }
    struct stat status;
    struct statfs system;
    // The open descriptor is judged, not the path, so the answer holds for what is read even if
    // the name changes meanwhile. A block device is accepted whatever file system its node lies
    // on.
    if (fstat(fd, &status) != 0) {
        read.error = KORMX_READ_FAILED;
    } else if (S_ISBLK(status.st_mode)) {
        read.source = KORMX_SOURCE_DEVICE;
    } else if (S_ISREG(status.st_mode) && fstatfs(fd, &system) == 0 &&
               !platform::host::IsPseudoFileSystem(system.f_type)) {
        read.source = KORMX_SOURCE_FILE;
    } else {
        read.error = KORMX_READ_NOT_FILE;
    }
    // An error set above skips the loop. Asked for 512 bytes at offset 512 of a 1000-byte file, it
    // gets 488, then zero at offset 1000, and ends without an error.
    while (read.error == KORMX_READ_DONE && read.got < size) {
        const ssize_t got = pread(fd, bytes + read.got, size - read.got, static_cast<off_t>(offset + read.got));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) read.error = KORMX_READ_FAILED;
        if (got <= 0) break;
        read.got += static_cast<std::size_t>(got);
    }
    close(fd);
    return read;
}

LinkRead LinkDigest(const char* longPath, uint64_t& size, Sha256Digest& digest) {
    const platform::host::ReachablePath reached(longPath);
    const char* const path = reached.get();
    struct stat status;
    if (path == nullptr) return LinkRead::Failed;
    if (lstat(path, &status) != 0 || !S_ISLNK(status.st_mode)) return LinkRead::NotLink;
    char text[PATH_MAX];
    // readlink writes no terminator, so its count is the text's only length: a link to ../a gives
    // size 4.
    const ssize_t length = readlink(path, text, sizeof text);
    if (length < 0 || !BeginSha256()) return LinkRead::Failed;
    UpdateSha256(reinterpret_cast<const uint8_t*>(text), static_cast<std::size_t>(length));
    size = static_cast<uint64_t>(length);
    return FinishSha256(digest) ? LinkRead::Read : LinkRead::Failed;
}

bool LongPathOf(const char*, char*, std::size_t) { return false; }

// A key is unique among living threads only; it may come back once its thread has ended.
ThreadKey CurrentThread() { return static_cast<ThreadKey>(pthread_self()); }

// glibc drops a module's fork handlers when the module is unloaded.
void BeforeEveryFork(void (*prepare)()) { pthread_atfork(prepare, nullptr, nullptr); }


}  // namespace korm::engine
