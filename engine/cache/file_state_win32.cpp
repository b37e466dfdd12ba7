/*
 * Reads a file's identity, size, times and kind of file system from Windows, for an open stream or
 * for a path. Both ways end in StateOfHandle, which fills the state from one handle and asks
 * ClassOf what sort of volume lies behind it. File times and Now go through the same conversion to
 * nanoseconds since 1970, so they can be compared with each other.
 */
#include <windows.h>
#include <winioctl.h>
#include <winternl.h>

#include <io.h>

#include <cstring>

#include "engine/cache/file_state.h"

namespace korm::cache {
namespace {

// FILETIME counts 100 ns from 1601.
constexpr int64_t kEpochDifference = 116444736000000000LL;

// Ticks of 100 ns become nanoseconds: 10000000 ticks past the difference give 1000000000, one
// second into 1970.
int64_t Nanoseconds(LARGE_INTEGER time) { return (time.QuadPart - kEpochDifference) * 100; }

constexpr ULONG kRemoteDevice = 0x10;  // FILE_REMOTE_DEVICE: the volume is another machine's

bool IsNetworkDevice(DEVICE_TYPE type) {
    switch (type) {
        case FILE_DEVICE_NETWORK:
        case FILE_DEVICE_NETWORK_FILE_SYSTEM:
        case FILE_DEVICE_NETWORK_REDIRECTOR:
        case FILE_DEVICE_MULTI_UNC_PROVIDER:
        case FILE_DEVICE_DFS:
        case FILE_DEVICE_DFS_FILE_SYSTEM:
        case FILE_DEVICE_DFS_VOLUME: return true;
        default: return false;
    }
}

// A share is known by the protocol its handle reports or, where a
// redirector reports none, by the device of its volume.
FileSystemClass ClassOf(HANDLE handle) {
    FILE_REMOTE_PROTOCOL_INFO remote;
    // Failure here is the normal case for a local file, so it leads on to the volume's device
    // instead of ending the search.
    if (GetFileInformationByHandleEx(handle, FileRemoteProtocolInfo, &remote, sizeof remote)) {
        return FileSystemClass::Network;
    }
    IO_STATUS_BLOCK status;
    FILE_FS_DEVICE_INFORMATION device;
    if (!NT_SUCCESS(NtQueryVolumeInformationFile(handle, &status, &device, sizeof device, FileFsDeviceInformation))) {
        return FileSystemClass::Unknown;
    }
    // Must come before the name is looked at: a share can report NTFS as its file system and would
    // otherwise pass as Local.
    if ((device.Characteristics & kRemoteDevice) != 0 || IsNetworkDevice(device.DeviceType)) {
        return FileSystemClass::Network;
    }
    wchar_t system[MAX_PATH + 1] = {};
    if (!GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr, nullptr, system, MAX_PATH)) {
        return FileSystemClass::Unknown;
    }
    if (lstrcmpiW(system, L"NTFS") == 0 || lstrcmpiW(system, L"ReFS") == 0) return FileSystemClass::Local;
    // Any other name, FAT32 for example, lands here, and ResultCache::Trusted refuses Untimed
    // whatever the settings.
    return FileSystemClass::Untimed;
}

// The state is written only after both queries succeed, so a false return leaves the caller's
// state as it was. Two queries are needed because the first structure has no change time.
bool StateOfHandle(HANDLE handle, FileState& state) {
    BY_HANDLE_FILE_INFORMATION information;
    FILE_BASIC_INFO basic;
    if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &information) ||
        !GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return false;
    }
    state.device = information.dwVolumeSerialNumber;
    // Widened before the shift, since shifting a 32-bit value by 32 is undefined. High 1 and low 5
    // give 4294967301.
    state.index = (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    state.size = (static_cast<uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    state.modified = Nanoseconds(basic.LastWriteTime);
    state.changed = Nanoseconds(basic.ChangeTime);
    state.system = ClassOf(handle);
    return true;
}

}  // namespace

bool StateOf(std::FILE* file, FileState& state) {
    // The handle still belongs to the stream, so it is not closed here.
    return StateOfHandle(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))), state);
}

bool StateOfPath(const char* path, FileState& state) {
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
    // Asks for attributes only and shares everything, so other programs can go on reading,
    // writing, renaming or deleting the file meanwhile.
    const HANDLE handle = CreateFileA(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    // The type is tested first, which keeps devices and pipes out; the handle is closed whether or
    // not the state was learned.
    const bool known = GetFileType(handle) == FILE_TYPE_DISK && StateOfHandle(handle, state);
    CloseHandle(handle);
    return known;
}

int64_t Now() {
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    LARGE_INTEGER value;
    value.LowPart = now.dwLowDateTime;
    value.HighPart = static_cast<LONG>(now.dwHighDateTime);
    return Nanoseconds(value);
}

}  // namespace korm::cache
