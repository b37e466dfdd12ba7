/*
 * Converts wide text to a code page, giving 0 when a character would be lost or replaced.
 */
#include "platform/win32/file_code_page.h"

#include <cwchar>

namespace korm::platform::win32 {

int ExactNarrow(const wchar_t* wide, UINT codePage, char* narrow, int size) {
    // For CP_UTF8 the last two arguments must be null; a lone surrogate fails the call instead.
    if (codePage == CP_UTF8) {
        return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, -1, narrow, size, nullptr, nullptr);
    }
    BOOL lossy = FALSE;
    const int length = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide, -1, narrow, size, nullptr, &lossy);
    if (length != 0 || GetLastError() != ERROR_INVALID_FLAGS) return lossy ? 0 : length;
    // Without the flag a look-alike can pass unreported, hence the comparison after converting
    // back.
    const int plain = WideCharToMultiByte(codePage, 0, wide, -1, narrow, size, nullptr, &lossy);
    wchar_t back[2 * MAX_PATH];
    const int turned = plain != 0 && !lossy ? MultiByteToWideChar(codePage, 0, narrow, plain, back, 2 * MAX_PATH) : 0;
    return turned != 0 && std::wcscmp(back, wide) == 0 ? plain : 0;
}

}  // namespace korm::platform::win32
