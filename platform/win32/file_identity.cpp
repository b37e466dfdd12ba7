#include "platform/win32/file_identity.h"

#include "platform/win32/windows_api.h"

namespace korm::platform::win32 {

bool IdentityOf(const char* path, FileIdentity& identity) {
    const HANDLE file = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION information;
    const bool known = GetFileInformationByHandle(file, &information) != 0;
    CloseHandle(file);
    if (!known) return false;
    identity = {information.dwVolumeSerialNumber,
                static_cast<uint64_t>(information.nFileIndexHigh) << 32 | information.nFileIndexLow,
                (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0};
    return true;
}

}  // namespace korm::platform::win32
