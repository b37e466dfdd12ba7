// The cache's folder is held open while the store lives, without delete
// sharing, so it cannot be renamed or replaced beneath the paths built in
// it. The owner of the folder and of the file must be the process's user,
// and their rules may let no one else write them; a reparse point (a link
// or a junction) is never followed. Writers take turns under a lock file in
// the folder and replace the file by a move.
#include <windows.h>
#include <aclapi.h>
#include <bcrypt.h>

#include <algorithm>
#include <memory>
#include <string>

#include "engine/cache/access_rules_win32.h"
#include "engine/cache/cache_store.h"

namespace korm::cache {
namespace {

// Larger than any cache the size setting allows: such a file is no cache of ours.
constexpr uint64_t kLargestFile = (uint64_t{1} << 30) + kHeaderSize + kTrailerSize;
constexpr char kLockName[] = "clean.cache.lock";

HANDLE Handle(long handle) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(handle)); }

struct HandleCloser {
    void operator()(void* handle) const { CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

OwnedHandle Own(HANDLE handle) { return OwnedHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle); }

bool IsAbsolute(const std::string& path) {
    const bool drive = path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
    const bool share = path.size() >= 3 && path[0] == '\\' && path[1] == '\\';
    return drive || share;
}

// Read from the handle the store holds, never by name again.
Guard GuardOfHandle(HANDLE handle) {
    PSID owner = nullptr;
    PACL rules = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                        nullptr, &rules, nullptr, &descriptor) != ERROR_SUCCESS) {
        return Guard::Foreign;
    }
    const LocalMemory held(descriptor);
    return GuardOf(owner, rules);
}

bool MakeFolders(const std::string& folder) {
    const LocalMemory descriptor = UserOnly("OICI");
    if (descriptor == nullptr) return false;
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor.get(), FALSE};
    // Every missing part is made; the drive or the share is never.
    const std::size_t first = folder[0] == '\\' ? folder.find('\\', folder.find('\\', 2) + 1) : 2;
    if (first == std::string::npos) return false;
    for (std::size_t slash = folder.find_first_of("\\/", first + 1);; slash = folder.find_first_of("\\/", slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (!CreateDirectoryA(part.c_str(), &attributes) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
        if (slash == std::string::npos || slash + 1 == folder.size()) return true;
    }
}

std::string PathIn(const std::string& folder, const char* name) {
    return folder + (folder.back() == '\\' || folder.back() == '/' ? "" : "\\") + name;
}

bool ReadAll(HANDLE file, std::string& bytes, uint64_t size) {
    bytes.resize(static_cast<std::size_t>(size));
    std::size_t got = 0;
    while (got < bytes.size()) {
        DWORD read = 0;
        const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - got, 1u << 20));
        if (!::ReadFile(file, bytes.data() + got, wanted, &read, nullptr) || read == 0) return false;
        got += read;
    }
    char extra;
    DWORD read = 0;
    return ::ReadFile(file, &extra, 1, &read, nullptr) && read == 0;  // a file that grew meanwhile is not this one
}

// A new file of an unpredictable name, made exclusively with the rules of
// its user alone: never an existing file, never reached through a link.
OwnedHandle CreateTemporary(const std::string& folder, std::string& path) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    const LocalMemory descriptor = UserOnly("");
    if (descriptor == nullptr) return nullptr;
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor.get(), FALSE};
    for (int attempt = 0; attempt < 16; ++attempt) {
        UCHAR random[8];
        if (BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG) < 0) return nullptr;
        std::string name = std::string(kCacheFileName) + ".";
        for (const UCHAR byte : random) name.push_back(kLetters[byte % (sizeof kLetters - 1)]);
        path = PathIn(folder, (name + ".tmp").c_str());
        OwnedHandle file = Own(CreateFileA(path.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                                           FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file != nullptr || GetLastError() != ERROR_FILE_EXISTS) return file;
    }
    return nullptr;
}

bool WriteAll(HANDLE file, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD wrote = 0;
        const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        if (!WriteFile(file, bytes.data() + done, wanted, &wrote, nullptr) || wrote == 0) return false;
        done += wrote;
    }
    return FlushFileBuffers(file) != 0;
}

}  // namespace

Store::Found Store::ReadFile(Table& table) const {
    table = Table{};
    const std::string path = PathIn(folder_, kCacheFileName);
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Found::Missing : Found::Unreadable;
    }
    // A link or a junction is set aside, never followed.
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) return Found::Damaged;
    // Delete sharing lets a writer replace the file while it is read.
    const OwnedHandle file = Own(CreateFileA(path.c_str(), GENERIC_READ | READ_CONTROL,
                                             FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                             FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (file == nullptr) return Found::Unreadable;
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.get(), &information) ||
        (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        return Found::Damaged;
    }
    switch (GuardOfHandle(file.get())) {
        case Guard::Foreign: return Found::Foreign;
        case Guard::Open: return Found::Damaged;  // written by others, it could say anything
        case Guard::Ours: break;
    }
    const uint64_t size = (static_cast<uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    if (size > kLargestFile) return Found::Damaged;
    std::string bytes;
    if (!ReadAll(file.get(), bytes, size) || !table.Parse(bytes)) return Found::Damaged;
    return Found::Read;
}

bool Store::SetAside() const {
    return MoveFileExA(PathIn(folder_, kCacheFileName).c_str(), PathIn(folder_, kSetAsideName).c_str(),
                       MOVEFILE_REPLACE_EXISTING) != 0;
}

// The lock file is opened for reading only, never written; a link planted
// at its name is opened itself, so nothing is made where it points. Made
// for its user alone, no one else can remove it from under a writer.
Store::Lock::Lock(const Store& store) {
    const LocalMemory descriptor = UserOnly("");
    if (descriptor == nullptr) return;
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor.get(), FALSE};
    OwnedHandle file = Own(CreateFileA(PathIn(store.folder_, kLockName).c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &attributes, OPEN_ALWAYS,
                                       FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    OVERLAPPED whole = {};
    if (file != nullptr && LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
        handle_ = static_cast<long>(reinterpret_cast<intptr_t>(file.release()));
    }
}

// Closing the handle ends its lock.
Store::Lock::~Lock() {
    if (handle_ != -1) CloseHandle(Handle(handle_));
}

std::string DefaultFolder() {
    char folder[MAX_PATH];
    const DWORD length = GetEnvironmentVariableA("LOCALAPPDATA", folder, sizeof folder);
    if (length == 0 || length >= sizeof folder) return {};
    return std::string(folder) + "\\KORMW32";
}

Store::~Store() {
    if (handle_ != -1) CloseHandle(Handle(handle_));
}

Usable Store::Open(const std::string& folder) {
    if (!IsAbsolute(folder) || !MakeFolders(folder)) return Usable::NoFolder;
    const DWORD attributes = GetFileAttributesA(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return Usable::NoFolder;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return Usable::Foreign;
    // No delete sharing: while it is held the folder stays where it is.
    OwnedHandle held = Own(CreateFileA(folder.c_str(), READ_CONTROL | FILE_LIST_DIRECTORY,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (held == nullptr) return Usable::NoFolder;
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(held.get(), &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return Usable::Foreign;
    }
    if (GuardOfHandle(held.get()) != Guard::Ours) return Usable::Foreign;
    folder_ = folder;
    handle_ = static_cast<long>(reinterpret_cast<intptr_t>(held.release()));
    return Usable::Yes;
}

bool Store::Replace(const std::string& bytes) const {
    std::string temporary;
    OwnedHandle file = CreateTemporary(folder_, temporary);
    if (file == nullptr) return false;
    const bool written = WriteAll(file.get(), bytes);
    file.reset();
    // A link at the name is replaced itself, never what it points to.
    if (!written || !MoveFileExA(temporary.c_str(), PathIn(folder_, kCacheFileName).c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileA(temporary.c_str());
        return false;
    }
    return true;
}

uint64_t Store::FileBytes() const {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (handle_ == -1 || !GetFileAttributesExA(PathIn(folder_, kCacheFileName).c_str(), GetFileExInfoStandard, &data)) {
        return 0;
    }
    return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

}  // namespace korm::cache
