// Why a search found nothing, from the find function's own error.
#include "platform/platform.h"
#include "platform/win32/windows_api.h"

namespace korm::platform {

bool SearchDenied(const char* pattern) {
    WIN32_FIND_DATAA data;
    const HANDLE search = FindFirstFileA(pattern, &data);
    if (search != INVALID_HANDLE_VALUE) {
        FindClose(search);
        return false;
    }
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_NO_MORE_FILES:
    case ERROR_DIRECTORY:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
        return false;
    default:
        return true;
    }
}

}  // namespace korm::platform
