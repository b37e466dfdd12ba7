#include "bridge/short_path.h"

#include <cstring>

#include "bridge/bounded_copy.h"
#include "bridge/engine_call.h"
#include "platform/platform.h"

namespace korm::bridge {
namespace {

// 0 is a failure; so is a size that says the short form needs the whole
// field or more.
bool Converted(uint32_t length) {
    return length != 0 && length < KORM_PATH_SIZE;
}

// An engine that opens long paths is handed each path as it is: no lookup
// of a short form, which under Wine costs a read of the whole folder.
uint32_t ShortForm(const char* path, char* field, uint32_t size) {
    return g_engineLongPaths ? 0 : platform::ShortPathName(path, field, size);
}

bool Terminated(const PathField& field) {
    return std::memchr(field, '\0', sizeof field) != nullptr;
}

}  // namespace

void ShortenInto(PathField& field, const char* path) {
    if (!Converted(ShortForm(path, field, sizeof field))) {
        CopyTerminated(field, path);
    }
}

void ShortenInPlace(PathField& field, const PathField& original) {
    // An unterminated field is no path: nothing would bound its reading.
    if (Terminated(field) && Converted(ShortForm(field, field, sizeof field))) {
        return;
    }
    std::memcpy(field, original, sizeof field);
}

}  // namespace korm::bridge
