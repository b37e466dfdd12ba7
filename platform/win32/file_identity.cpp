/*
 * Opens a path just long enough to read its volume serial number, file index and folder attribute;
 * the narrow overload widens its path and hands over to the wide one.
 */
#include "platform/win32/file_identity.h"

#include "platform/win32/file_code_page.h"
#include "platform/win32/wide_files.h"
#include "platform/win32/windows_api.h"

namespace korm::platform::win32 {

bool IdentityOf(const wchar_t* path, FileIdentity& identity) {
    // Access 0 asks for no right to the contents; without the backup flag a folder would not open.
    const HANDLE file = OpenWide(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS);
    if (file == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION information;
    const bool known = GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &information) != 0;
    CloseHandle(file);
    if (!known) return false;
    // The index arrives in halves: high 1 and low 2 make 0x100000002.
    identity = {information.dwVolumeSerialNumber,
                static_cast<uint64_t>(information.nFileIndexHigh) << 32 | information.nFileIndexLow,
                (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0};
    return true;
}

bool IdentityOf(const char* path, FileIdentity& identity) {
    wchar_t wide[MAX_PATH];
    return WidePath(path, wide) && IdentityOf(wide, identity);
}

}  // namespace korm::platform::win32
