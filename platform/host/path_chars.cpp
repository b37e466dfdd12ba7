// Host paths: '/' only, UTF-8, no drives.
#include "platform/platform.h"

namespace korm::platform {

bool IsSeparator(char c) { return c == '/'; }

bool IsLeadByte(char /*c*/) { return false; }

}  // namespace korm::platform
