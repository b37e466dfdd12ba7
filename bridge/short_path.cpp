#include "bridge/short_path.h"

#include <cstring>

#include "bridge/bounded_copy.h"
#include "platform/platform.h"

namespace korm::bridge {
namespace {

// 0 is a failure; so is a size that says the short form needs the whole
// field or more.
bool Converted(uint32_t length) {
    return length != 0 && length < KORM_PATH_SIZE;
}

bool Terminated(const PathField& field) {
    return std::memchr(field, '\0', sizeof field) != nullptr;
}

}  // namespace

void ShortenInto(PathField& field, const char* path) {
    if (!Converted(platform::ShortPathName(path, field, sizeof field))) {
        CopyTerminated(field, path);
    }
}

void ShortenInPlace(PathField& field, const PathField& original) {
    // An unterminated field is no path: nothing would bound its reading.
    if (Terminated(field) && Converted(platform::ShortPathName(field, field, sizeof field))) {
        return;
    }
    std::memcpy(field, original, sizeof field);
}

}  // namespace korm::bridge
