#include "platform/platform.h"
#include "platform/win32/windows_api.h"

namespace korm::platform {

// The system allows the source and the target to be the same buffer.
uint32_t ShortPathName(const char* longPath, char* shortPath, uint32_t size) {
    return GetShortPathNameA(longPath, shortPath, size);
}

}  // namespace korm::platform
