#include <openssl/evp.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "engine/demo/system.h"
#include "platform/host/regular_file.h"

namespace korm::demo {
namespace {

// One per thread, made at its first digest and freed when the thread ends.
struct DigestContext {
    EVP_MD_CTX* context = nullptr;
    ~DigestContext() { EVP_MD_CTX_free(context); }
};
thread_local DigestContext t_digest;

bool HaveDigest() {
    if (t_digest.context == nullptr) t_digest.context = EVP_MD_CTX_new();
    return t_digest.context != nullptr;
}

}  // namespace

bool IsSeparator(char c) { return c == '/'; }

bool IsLeadByte(char /*c*/) { return false; }

bool SameName(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

bool SameDirectory(const char* /*a*/, const char* /*b*/) { return false; }

void ShortLastPart(const char* /*path*/, char* name, std::size_t size) {
    if (size > 0) name[0] = '\0';
}

bool StartCrypto() { return HaveDigest(); }

bool BeginSha256() { return HaveDigest() && EVP_DigestInit_ex(t_digest.context, EVP_sha256(), nullptr) == 1; }

void UpdateSha256(const uint8_t* bytes, std::size_t size) { EVP_DigestUpdate(t_digest.context, bytes, size); }

bool FinishSha256(Sha256Digest& digest) {
    unsigned int size = 0;
    return EVP_DigestFinal_ex(t_digest.context, digest, &size) == 1 && size == kSha256Size;
}

std::FILE* OpenRegularFile(const char* path) {
    const int fd = platform::host::OpenRegularForReading(path);
    if (fd < 0) return nullptr;
    std::FILE* const file = fdopen(fd, "rb");
    if (file == nullptr) close(fd);
    return file;
}

bool LongPathOf(const char*, char*, std::size_t) { return false; }

ThreadKey CurrentThread() { return static_cast<ThreadKey>(pthread_self()); }


}  // namespace korm::demo
