/*
 * Supplies the POSIX side of the system layer, with OpenSSL for SHA-256. One digest context is
 * shared by all digests: StartCrypto must succeed before the first BeginSha256, and each digest
 * runs from begin through updates to finish without another in between.
 */
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "engine/demo/system.h"

namespace korm::demo {
namespace {

// Made once, freed when the module is unloaded.
struct DigestContext {
    EVP_MD_CTX* context = nullptr;
    ~DigestContext() { EVP_MD_CTX_free(context); }
} g_digest;

}  // namespace

bool IsSeparator(char c) { return c == '/'; }

bool IsLeadByte(char /*c*/) { return false; }

bool SameName(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// ForFile asks this only after no slot matched by equal text, so here there is nothing left to
// match.
bool SameDirectory(const char* /*a*/, const char* /*b*/) { return false; }

void ShortLastPart(const char* /*path*/, char* name, std::size_t size) {
    if (size > 0) name[0] = '\0';
}

// May be called repeatedly; a context already made is kept.
bool StartCrypto() {
    if (g_digest.context == nullptr) g_digest.context = EVP_MD_CTX_new();
    return g_digest.context != nullptr;
}

bool BeginSha256() { return EVP_DigestInit_ex(g_digest.context, EVP_sha256(), nullptr) == 1; }

void UpdateSha256(const uint8_t* bytes, std::size_t size) { EVP_DigestUpdate(g_digest.context, bytes, size); }

bool FinishSha256(Sha256Digest& digest) {
    unsigned int size = 0;
    return EVP_DigestFinal_ex(g_digest.context, digest, &size) == 1 && size == kSha256Size;
}

std::FILE* OpenRegularFile(const char* path) {
    // Without O_NONBLOCK the open of a named pipe waits for a writer.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat status;
    // The check is made on the open descriptor, so it concerns the very file that will be read,
    // even if the path is replaced meanwhile.
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        close(fd);
        return nullptr;
    }
    std::FILE* const file = fdopen(fd, "rb");
    // On success the stream owns the descriptor and fclose closes it; on failure it is still ours
    // to close.
    if (file == nullptr) close(fd);
    return file;
}

// fflush must come first: fsync does not see bytes still in the stream's own buffer.
bool FlushToDisk(std::FILE* file) { return std::fflush(file) == 0 && fsync(fileno(file)) == 0; }

bool RenameOver(const char* source, const char* target) { return std::rename(source, target) == 0; }

}  // namespace korm::demo
