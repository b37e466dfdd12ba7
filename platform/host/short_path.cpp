// GetShortPathNameA on a volume without 8.3 names: an existing path is its
// own short form.
#include <sys/stat.h>

#include <atomic>
#include <cstring>

#include "platform/host/host_testing.h"
#include "platform/host/long_path.h"
#include "platform/platform.h"

namespace korm::platform {
namespace {

uint32_t SameNameConversion(const char* longPath, char* shortPath, uint32_t size) {
    const host::ReachablePath reached(longPath);
    struct stat status;
    if (reached.get() == nullptr || stat(reached.get(), &status) != 0) {
        return 0;
    }
    const size_t length = std::strlen(longPath);
    if (length >= size) {
        return static_cast<uint32_t>(length + 1);
    }
    // Source and target may be the same buffer.
    std::memmove(shortPath, longPath, length + 1);
    return static_cast<uint32_t>(length);
}

std::atomic<host::ShortPathConverter> g_converter{nullptr};

}  // namespace

uint32_t ShortPathName(const char* longPath, char* shortPath, uint32_t size) {
    const host::ShortPathConverter converter = g_converter.load();
    return (converter != nullptr ? converter : SameNameConversion)(longPath, shortPath, size);
}

void host::SetShortPathConverter(ShortPathConverter converter) {
    g_converter.store(converter);
}

}  // namespace korm::platform
