// The target list: read-only, shared with other readers and writers. Without
// backup semantics a folder does not open; a pipe or a device that opens is
// closed unread, since its reads could wait forever.
#include "platform/platform.h"
#include "platform/win32/windows_api.h"

namespace korm::platform {

FileHandle OpenForReading(const char* path) {
    const HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        return nullptr;
    }
    return file;
}

int32_t ReadBytes(FileHandle file, void* buffer, uint32_t size) {
    DWORD got = 0;
    if (!ReadFile(file, buffer, size, &got, nullptr)) {
        return -1;
    }
    return static_cast<int32_t>(got);
}

void CloseFile(FileHandle file) {
    CloseHandle(file);
}

}  // namespace korm::platform
