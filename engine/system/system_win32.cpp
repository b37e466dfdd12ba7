#include <windows.h>
#include <winioctl.h>
#include <bcrypt.h>
#include <io.h>

#include <cstdio>
#include <cstring>

#include "engine/cache/file_state.h"
#include "engine/system/system.h"

namespace korm::engine {
namespace {

BCRYPT_ALG_HANDLE g_algorithm = nullptr;
// Closed when the module is unloaded.
struct ProviderCloser {
    ~ProviderCloser() {
        if (g_algorithm != nullptr) BCryptCloseAlgorithmProvider(g_algorithm, 0);
    }
} g_providerCloser;
DWORD g_hashObjectSize = 0;
// One digest per thread; its hash object lives here, so no digest allocates.
thread_local BCRYPT_HASH_HANDLE t_hash = nullptr;
alignas(16) thread_local UCHAR t_hashObject[1024];

bool Succeeded(NTSTATUS status) { return status >= 0; }

// A handle that closes with its scope.
class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

// A device is named \\.\NAME (\\.\A:, \\.\PhysicalDrive0).
bool IsDevicePath(const char* path) {
    return std::strncmp(path, "\\\\.\\", 4) == 0;
}

}  // namespace

bool IsLeadByte(char c) { return IsDBCSLeadByteEx(CP_ACP, static_cast<BYTE>(c)) != 0; }

bool SameName(const char* a, const char* b) { return lstrcmpiA(a, b) == 0; }

namespace {

// Volume and file index of what a path opens, folders included.
bool IdentityOf(const char* path, BY_HANDLE_FILE_INFORMATION& information) {
    const HANDLE file = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool known = GetFileInformationByHandle(file, &information) != 0;
    CloseHandle(file);
    return known;
}

}  // namespace

// By identity: a shared short name can lead the find functions and the open
// path to different folders, so no comparison of names is sound.
bool SameDirectory(const char* a, const char* b) {
    BY_HANDLE_FILE_INFORMATION ofA;
    BY_HANDLE_FILE_INFORMATION ofB;
    return IdentityOf(a, ofA) && IdentityOf(b, ofB) && ofA.dwVolumeSerialNumber == ofB.dwVolumeSerialNumber &&
           ofA.nFileIndexHigh == ofB.nFileIndexHigh && ofA.nFileIndexLow == ofB.nFileIndexLow;
}

void ShortLastPart(const char* path, char* name, std::size_t size) {
    if (size == 0) return;
    name[0] = '\0';
    char shortPath[MAX_PATH];
    const DWORD length = GetShortPathNameA(path, shortPath, sizeof shortPath);
    if (length == 0 || length >= sizeof shortPath) return;
    // The name after the last separator.
    const char* last = shortPath;
    for (const char* c = shortPath; *c != '\0'; ++c) {
        if (IsSeparator(*c)) last = c + 1;
    }
    if (std::strlen(last) < size) std::strcpy(name, last);
}

bool StartCrypto() {
    if (g_algorithm != nullptr) return true;
    if (!Succeeded(BCryptOpenAlgorithmProvider(&g_algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
        g_algorithm = nullptr;
        return false;
    }
    DWORD written = 0;
    if (!Succeeded(BCryptGetProperty(g_algorithm, BCRYPT_OBJECT_LENGTH,
                                     reinterpret_cast<PUCHAR>(&g_hashObjectSize),
                                     sizeof g_hashObjectSize, &written, 0)) ||
        g_hashObjectSize > sizeof t_hashObject) {
        BCryptCloseAlgorithmProvider(g_algorithm, 0);
        g_algorithm = nullptr;
        return false;
    }
    return true;
}

bool BeginSha256() {
    if (t_hash != nullptr) {
        BCryptDestroyHash(t_hash);
        t_hash = nullptr;
    }
    return Succeeded(BCryptCreateHash(g_algorithm, &t_hash, t_hashObject, g_hashObjectSize,
                                      nullptr, 0, 0));
}

void UpdateSha256(const uint8_t* bytes, std::size_t size) {
    BCryptHashData(t_hash, const_cast<PUCHAR>(bytes), static_cast<ULONG>(size), 0);
}

bool FinishSha256(Sha256Digest& digest) {
    const bool done = Succeeded(BCryptFinishHash(t_hash, digest, kSha256Size, 0));
    BCryptDestroyHash(t_hash);
    t_hash = nullptr;
    return done;
}

std::FILE* OpenRegularFile(const char* path) {
    // A folder or a name the system does not know as a file is not opened.
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return nullptr;
    std::FILE* const file = std::fopen(path, "rb");
    if (file == nullptr) return nullptr;
    // A name that opens a device or a pipe is no file to read.
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        std::fclose(file);
        return nullptr;
    }
    return file;
}

HeadRead ReadHead(const char* path, uint8_t* bytes, std::size_t size, std::size_t& got, bool& executable,
                  cache::ReadState* watched) {
    std::FILE* const file = OpenRegularFile(path);
    if (file == nullptr) return HeadRead::Unopened;
    cache::ReadWatch watch(watched);
    watch.Begin(file);
    got = std::fread(bytes, 1, size, file);
    const HeadRead head = std::ferror(file) != 0 ? HeadRead::Failed : HeadRead::Read;
    // What a failed read told is not kept.
    if (head == HeadRead::Read) watch.End(file);
    executable = false;
    std::fclose(file);
    return head;
}

bool IsGone(const char* path) {
    if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) return false;
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// A symbolic link or a junction (a reparse point that stands for another
// name) is read as the reparse data it holds, never through to its target.
// Other reparse points (deduplicated or cloud files) hold a file's content.
// Wine shows a Unix link to a file as a plain file, and one to a folder
// with the reparse bit but no data: both are no link here.
LinkRead LinkDigest(const char* path, uint64_t& size, Sha256Digest& digest) {
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return LinkRead::Failed;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return LinkRead::NotLink;
    const Handle link(CreateFileA(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                  nullptr));
    if (link.get() == INVALID_HANDLE_VALUE) return LinkRead::Failed;
    alignas(DWORD) static thread_local BYTE data[MAXIMUM_REPARSE_DATA_BUFFER_SIZE];
    DWORD got = 0;
    if (!DeviceIoControl(link.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, data, sizeof data, &got, nullptr)) {
        return GetLastError() == ERROR_NOT_A_REPARSE_POINT ? LinkRead::NotLink : LinkRead::Failed;
    }
    DWORD tag = 0;
    if (got < sizeof tag) return LinkRead::Failed;
    std::memcpy(&tag, data, sizeof tag);
    if (!IsReparseTagNameSurrogate(tag)) return LinkRead::NotLink;
    if (!BeginSha256()) return LinkRead::Failed;
    UpdateSha256(data, got);
    size = got;
    return FinishSha256(digest) ? LinkRead::Read : LinkRead::Failed;
}

SourceRead ReadSource(const char* path, uint64_t offset, uint8_t* bytes, std::size_t size) {
    SourceRead read;
    // The link itself is opened, never what it points to, and refused below;
    // so is a folder, which opens only with backup semantics.
    const Handle file(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        read.error = KORMX_READ_MISSING;
        return read;
    }
    BY_HANDLE_FILE_INFORMATION information = {};
    if (GetFileType(file.get()) != FILE_TYPE_DISK) {
        read.error = KORMX_READ_NOT_FILE;
    } else if (IsDevicePath(path)) {
        read.source = KORMX_SOURCE_DEVICE;
    } else if (GetFileInformationByHandle(file.get(), &information) &&
               (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0) {
        read.source = KORMX_SOURCE_FILE;
    } else {
        read.error = KORMX_READ_NOT_FILE;
    }
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    if (read.error == KORMX_READ_DONE && !SetFilePointerEx(file.get(), at, nullptr, FILE_BEGIN)) {
        read.error = KORMX_READ_FAILED;
    }
    while (read.error == KORMX_READ_DONE && read.got < size) {
        DWORD got = 0;
        const DWORD want = static_cast<DWORD>(size - read.got);
        if (!ReadFile(file.get(), bytes + read.got, want, &got, nullptr)) read.error = KORMX_READ_FAILED;
        if (got == 0) break;
        read.got += got;
    }
    return read;
}

bool LongPathOf(const char* path, char* longPath, std::size_t size) {
    const DWORD length = GetLongPathNameA(path, longPath, static_cast<DWORD>(size));
    return length != 0 && length < size;
}

ThreadKey CurrentThread() { return GetCurrentThreadId(); }

void BeforeEveryFork(void (*)()) {}

}  // namespace korm::engine
