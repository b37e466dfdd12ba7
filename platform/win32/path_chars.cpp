// Windows paths: both slashes cut them, and a lead byte of a double-byte
// code page (932, 936, 949, 950) carries a second byte that may be 0x5C.
#include "platform/platform.h"
#include "platform/win32/windows_api.h"

namespace korm::platform {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsLeadByte(char c) { return IsDBCSLeadByteEx(CP_ACP, static_cast<BYTE>(c)) != 0; }

bool IsDriveOnly(const char* text, std::size_t length) {
    const auto letter = static_cast<unsigned char>(text[0]);
    return length == 2 && text[1] == ':' && ((letter | 0x20) >= 'a' && (letter | 0x20) <= 'z');
}

}  // namespace korm::platform
