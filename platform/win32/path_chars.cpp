// Windows paths: both slashes cut them, and a lead byte of a double-byte
// code page (932, 936, 949, 950) carries a second byte that may be 0x5C.
#include "platform/platform.h"
#include "platform/win32/file_code_page.h"

namespace korm::platform {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsLeadByte(char c) { return IsDBCSLeadByteEx(win32::FileCodePage(), static_cast<BYTE>(c)) != 0; }

}  // namespace korm::platform
