// A folder's identity: the volume serial number and file index of the
// folder, opened with backup semantics so that a folder opens at all, and
// without the reparse-point flag so that links and junctions are followed.
#include "platform/platform.h"
#include "platform/win32/windows_api.h"

namespace korm::platform {
namespace {

class FolderHandle {
public:
    explicit FolderHandle(const char* path)
        : handle_(CreateFileA(path, FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)) {}
    ~FolderHandle() {
        if (IsOpen()) CloseHandle(handle_);
    }
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;

    bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }

private:
    const HANDLE handle_;
};

}  // namespace

FolderIdentity IdentifyFolder(const char* path, const FolderIdentity* /*parent*/) {
    FolderIdentity identity;
    const FolderHandle folder(path[0] == '\0' ? "." : path);
    BY_HANDLE_FILE_INFORMATION information;
    if (!folder.IsOpen() || !GetFileInformationByHandle(folder.get(), &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return identity;
    }
    identity.volume = information.dwVolumeSerialNumber;
    identity.index = static_cast<uint64_t>(information.nFileIndexHigh) << 32 | information.nFileIndexLow;
    identity.known = true;
    return identity;
}

}  // namespace korm::platform
