// Why a search found nothing, from the find function's own error.
#include "platform/platform.h"
#include "platform/win32/windows_api.h"

namespace korm::platform {

SearchFailure WhyNothingFound(const char* pattern) {
    WIN32_FIND_DATAA data;
    const HANDLE search = FindFirstFileA(pattern, &data);
    if (search != INVALID_HANDLE_VALUE) {
        FindClose(search);
        return SearchFailure::NothingMatched;
    }
    switch (GetLastError()) {
    // The folder is there; nothing in it matched (an empty drive root).
    case ERROR_FILE_NOT_FOUND:
    case ERROR_NO_MORE_FILES:
        return SearchFailure::NothingMatched;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
        return SearchFailure::Missing;
    // Permission, a share or server that does not answer, a device that
    // is no folder: there may be files that were not scanned.
    default:
        return SearchFailure::Denied;
    }
}

}  // namespace korm::platform
